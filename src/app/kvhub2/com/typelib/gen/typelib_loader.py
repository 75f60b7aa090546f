"""Loads the type-table generator's parser, which the kvhub2 COM generators read the type library with."""

import importlib.util


def load_parser(path):
    spec = importlib.util.spec_from_file_location('gen_typelib', path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module
