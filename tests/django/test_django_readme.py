"""The examples of the README's "Use" section run as they stand: the code blocks in order, in
one namespace, with the tables of the models a block defines created before the next block."""

import pathlib
import re

from django.db import connection, models

README = pathlib.Path(__file__).resolve().parents[2] / "README.md"


def use_blocks():
    text = README.read_text()
    section = text[text.index("\n## Use\n"):]
    section = section[:section.index("\n## ", 1)]
    return re.findall(r"```python\n(.*?)```", section, flags=re.S)


def test_use_examples_run():
    blocks = use_blocks()
    assert len(blocks) == 3
    namespace = {"__name__": "testapp.readme"}  # models defined here belong to the test app
    for block in blocks:
        before = {k: v for k, v in namespace.items()}
        exec(compile(block, str(README), "exec"), namespace)
        new_models = [v for k, v in namespace.items()
                      if isinstance(v, type) and issubclass(v, models.Model) and before.get(k) is not v]
        if new_models:
            with connection.schema_editor() as editor:
                for model in new_models:
                    editor.create_model(model)
