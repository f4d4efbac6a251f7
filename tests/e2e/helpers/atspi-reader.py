# Prints the accessibility tree of one process's application as JSON.
import json, sys
import pyatspi

def node(acc, depth):
    item = {"role": acc.getRoleName(), "name": acc.name or "", "children": []}
    if depth == 1:
        # A top-level window: whether it is the active one (it has the keys).
        item["active"] = acc.getState().contains(pyatspi.STATE_ACTIVE)
    if item["role"] == "menu item":
        try:
            action = acc.queryAction()
            item["keys"] = [action.getKeyBinding(i) for i in range(action.nActions)]
        except NotImplementedError:
            item["keys"] = []
    if depth < 12:
        for i in range(acc.childCount):
            child = acc.getChildAtIndex(i)
            if child is not None:
                item["children"].append(node(child, depth + 1))
    return item

pid = int(sys.argv[1])
desktop = pyatspi.Registry.getDesktop(0)
windows = []
for i in range(desktop.childCount):
    app = desktop.getChildAtIndex(i)
    if app is None or app.get_process_id() != pid:
        continue
    windows += node(app, 0)["children"]
print(json.dumps(windows))
