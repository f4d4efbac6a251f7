import test_geometry, harness, unittest, time, os, signal
from test_geometry import send_state, MAXIMISED
class P(test_geometry.GeometryUnderOpenboxTest):
    def test_probe(self):
        box, x, program, main = self.start()
        outer = self.wait_centred(x, main, test_geometry.OUTER, "main window")
        st = lambda: x.xprop("-id", str(main), "_NET_WM_STATE")
        os.kill(program.pid, signal.SIGSTOP)
        send_state(x, main, True, *MAXIMISED)
        harness.wait_until(lambda: "MAXIMIZED" in st(), what="m")
        time.sleep(0.2)
        os.kill(program.pid, signal.SIGCONT)
        for i in range(20):
            time.sleep(0.1)
            print(x.outer_geometry(main), x.frame_extents(main), st().strip())
del test_geometry.GeometryUnderOpenboxTest, test_geometry.GeometryTest, test_geometry.WaylandGeometryTest
if __name__ == "__main__":
    unittest.main(module=__name__, argv=["x", "P.test_probe"])
