"""{{app_name}}: the {{sub_cli_name}} command of {{cli_name}}."""
import click


class {{app_class_name}}:
    """Does the work of {{sub_cli_name}}."""

    def run(self):
        pass


@click.command("{{sub_cli_name}}")
def cmd_{{cli_func_name}}():
    """{{app_name}}."""
    {{app_class_name}}().run()
