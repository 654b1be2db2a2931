"""The zazadive module against qkcmd-server: answers, failures as
exceptions with their class, refusals as Error, and the library's lookup.

Environment: ZAZ_TEST_SERVER (HOST:PORT of a running qkcmd-server whose
demo/clock never answers: --fault demo/clock:stall),
ZAZ_TEST_VERSION (the project version), ZAZADIVE_LIBRARY.
"""
import os
import socket
import subprocess
import sys
import tempfile
import unittest

import zazadive

SERVER = os.environ["ZAZ_TEST_SERVER"]
VERSION = os.environ["ZAZ_TEST_VERSION"]
# The failure classes come with libraries that tell them.
TELLS_FAILURE = zazadive._native.has("zaz_task_last_failure")


def closed_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class ModuleTest(unittest.TestCase):
    """One service for all cases: each starts and ends connected to SERVER."""

    @classmethod
    def setUpClass(cls):
        cls.data = tempfile.TemporaryDirectory()
        cls.service = zazadive.Service(cls.data.name, app_name="pytest", server=SERVER)
        cls.service.__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.service.__exit__(None, None, None)
        cls.data.cleanup()

    def connected_to(self, server):
        self.service.connect(server)
        self.addCleanup(self.service.connect, SERVER)

    def test_version_is_the_projects(self):
        self.assertEqual(zazadive.version(), VERSION)

    def test_a_multi_part_answer_comes_whole_and_in_order(self):
        parts = self.service.run("demo", "quotes", body=b"all", timeout=30)
        self.assertEqual([(p.seq, p.total, p.complete) for p in parts],
                         [(1, 4, False), (2, 4, False), (3, 4, False), (4, 4, True)])
        self.assertTrue(all(p.data for p in parts))

    def test_failures_raise_with_status_text_and_class(self):
        cases = [
            # (server, module, command, body, status, failure class)
            (SERVER, "demo", "fail", b"boom", 500, zazadive.FAIL_SERVER_STATUS),
            (f"127.0.0.1:{closed_port()}", "demo", "quotes", b"all", 500, zazadive.FAIL_REFUSED),
        ]
        settings = [{}, {}]
        if TELLS_FAILURE:  # and with the failure classes came the run deadline
            cases.append((SERVER, "demo", "clock", b"now", 500, zazadive.FAIL_RUN_TIMEOUT))
            settings.append({"run_deadline": 1.0})
        for (server, module, command, body, status, kind), more in zip(cases, settings):
            with self.subTest(server=server, command=command):
                self.connected_to(server)
                with self.assertRaises(zazadive.TaskFailed) as caught:
                    self.service.run(module, command, body=body, timeout=30, **more)
                failed = caught.exception
                self.assertEqual(failed.status, status)
                self.assertTrue(failed.text)
                self.assertIn(failed.text, str(failed))
                if TELLS_FAILURE:
                    self.assertEqual(failed.kind, kind, failed.failure)
                else:
                    self.assertIsNone(failed.failure)
        # The server's own text comes through as it is.
        self.service.connect(SERVER)
        with self.assertRaises(zazadive.TaskFailed) as caught:
            self.service.run("demo", "fail", body=b"no such shop", timeout=30)
        self.assertEqual(caught.exception.text, "no such shop")

    def test_refused_calls_raise_error_with_their_code(self):
        self.addCleanup(self.service.connect, SERVER)
        with self.assertRaises(zazadive.Error) as caught:
            self.service.connect("a server with spaces")
        self.assertEqual(caught.exception.code, zazadive.E_REFUSED)
        self.assertEqual(caught.exception.function, "zaz_connect")
        with self.assertRaises(zazadive.Error) as caught:
            self.service.connect(SERVER, cookie="with space")
        self.assertEqual(caught.exception.code, zazadive.E_REFUSED)
        refusals = [
            (lambda: self.service.set_server_time(20261301, 0), zazadive.E_REFUSED),
            (lambda: zazadive.set_log_keep_days(-1), zazadive.E_ARG),
        ]
        if TELLS_FAILURE:
            refusals.append((lambda: self.service.task("demo", "quotes", run_deadline=-1),
                             zazadive.E_ARG))
            # A task that would never send: its start is refused, not left waiting.
            refusals.append((lambda: self.service.run("demo", "quotes", body=b""),
                             zazadive.E_REFUSED))
        for call, code in refusals:
            with self.subTest(code=code), self.assertRaises(zazadive.Error) as caught:
                call()
            self.assertEqual(caught.exception.code, code)
        # The library's one service is started already.
        with self.assertRaises(zazadive.Error) as caught:
            with zazadive.Service(self.data.name):
                pass
        self.assertEqual(caught.exception.code, zazadive.E_STATE)

    def test_a_task_keeps_its_settings_until_released(self):
        with self.service.task("demo", "quotes", cache_key="clé-1", body=b"all") as task:
            self.assertGreater(task.id, 0)
            self.assertEqual(task.command, "quotes")
            self.assertEqual(task.cache_key, "clé-1")
            self.assertIsNone(task.data(1))  # not run yet
            self.assertFalse(task.cancelled)
            task.cancel()
            self.assertTrue(task.cancelled)
        # Closed twice is harmless; a closed task is refused, never reused.
        task.close()
        with self.assertRaises(zazadive.Error) as caught:
            task.start()
        self.assertEqual(caught.exception.code, zazadive.E_ARG)

    def test_a_sink_hears_every_event_of_its_tasks(self):
        heard = []
        with self.service.sink(lambda *event: heard.append(("result",) + event),
                               lambda *event: heard.append(("status",) + event)):
            with self.assertRaises(zazadive.TaskFailed) as caught:
                self.service.run("demo", "fail", body=b"boom", timeout=30)
            parts = self.service.run("demo", "quotes", body=b"all", timeout=30)
        failed_id = caught.exception.task_id
        self.assertIn(("status", failed_id, 500, "boom"), heard)
        results = [e[2:] for e in heard if e[0] == "result" and e[1] != failed_id]
        self.assertEqual(results, [(p.seq, p.total, p.complete) for p in parts])

    def test_tasks_and_sinks_left_open_go_with_their_service(self):
        # In a process of its own: the class's service stays up meanwhile.
        script = """if True:
            import sys, tempfile, zazadive
            with tempfile.TemporaryDirectory() as data:
                with zazadive.Service(data, server=sys.argv[1]) as service:
                    task = service.task("demo", "quotes")
                    sink = service.sink(print, print)
                task.close()
                sink.close()
                with zazadive.Service(data) as service, service.task("demo", "quotes") as again:
                    print("again", again.command)
            """
        probe = subprocess.run([sys.executable, "-c", script, SERVER], capture_output=True,
                               text=True, timeout=120)
        self.assertEqual(probe.returncode, 0, probe.stderr)
        self.assertEqual(probe.stdout, "again quotes\n")

    def test_a_library_that_is_not_there_is_told(self):
        env = dict(os.environ, ZAZADIVE_LIBRARY=os.path.join(self.data.name, "missing.so"))
        probe = subprocess.run([sys.executable, "-c", "import zazadive; zazadive.version()"],
                               env=env, capture_output=True, text=True, timeout=60)
        self.assertNotEqual(probe.returncode, 0)
        self.assertIn("ZAZADIVE_LIBRARY", probe.stderr)
        self.assertIn("missing.so", probe.stderr)


if __name__ == "__main__":
    unittest.main()
