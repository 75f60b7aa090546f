#!/usr/bin/env python3
"""The generator refuses definition files that would give a wrong table."""
import importlib.util
import os
import sys
import tempfile
import unittest

spec = importlib.util.spec_from_file_location('gen_typelib', sys.argv.pop(1))
gen = importlib.util.module_from_spec(spec)
spec.loader.exec_module(gen)

HEAD = 'library L {11111111-2222-3333-4444-555555555555} 1.0\nnamespace n\n'
ITF = 'interface I {11111111-2222-3333-4444-555555555556} : IDispatch dual\n'


class Refusals(unittest.TestCase):
    def problem(self, text):
        """The generator's complaint about `text`, or None."""
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, 'x.typelib')
            with open(path, 'w') as f:
                f.write(text)
            try:
                lib = gen.parse(path)
            except gen.DefinitionError as e:
                return str(e)
            gen.emit_header(lib, 'p')
            gen.emit_tables(lib, 'p')
            return None

    def test_refused(self):
        cases = {
            'slot 7, not 8': HEAD + ITF + '  method M 1 @8\n',
            'unknown type': HEAD + ITF + '  method M 1 (in Q4 x)\n',
            'no braced GUID': HEAD + 'interface I {1234} : IDispatch\n',
            'retval parameter': HEAD + ITF + '  method M 1 (out retval I4 a, in I4 b)\n',
            'unknown I0': HEAD + 'interface I {11111111-2222-3333-4444-555555555556} : I0\n',
            'declared twice': HEAD + ITF + '  method M 1\n  method M 2\n',
            'namespace line': 'library L {11111111-2222-3333-4444-555555555555} 1.0\n',
            'an enumerator': HEAD + 'enum E\n  A 1\n',
        }
        for expected, text in cases.items():
            with self.subTest(expected):
                problem = self.problem(text)
                self.assertIsNotNone(problem)
                self.assertIn(expected, problem)

    def test_accepted(self):
        self.assertIsNone(self.problem(HEAD + ITF + '  propget P 1 @7 (out retval BSTR v)\n  propput P 1 @8 (in BSTR v)\n'))


if __name__ == '__main__':
    unittest.main()
