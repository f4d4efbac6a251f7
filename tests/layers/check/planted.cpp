// Planted: what tests/layers' check must find in the checker (2 lines).
// Never compiled.
#include <QString>
#include "ui/main/umain.h"
// Allowed:
#include "check/croncheck.h"
#include "core/log/logfile.h"
