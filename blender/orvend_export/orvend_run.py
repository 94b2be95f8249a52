"""Finds the orvend command and runs it on a written scene."""

import os
import shutil
import subprocess

INSTALL_HINT = ("the orvend command was not found: build it (scripts/build.sh release gives "
                "build/release/orvend/orvend) and set its path in Edit > Preferences > Add-ons > "
                "Orvend exporter, or put it on PATH")


def find_orvend(preferred):
    """The orvend binary: the preferences' path, else orvend on PATH; None when neither."""
    if preferred:
        path = os.path.abspath(os.path.expanduser(preferred))
        if os.path.isfile(path) and os.access(path, os.X_OK):
            return path
        return None
    return shutil.which("orvend")


def _text(value):
    # Typed into the dialog's boxes; nine digits keep every 32-bit float.
    return "%.9g" % value


def option_arguments(options):
    """Every dialog action, so that an export never depends on an earlier one."""
    def switch(name, on):
        return "--" + name if on else "--no-" + name

    args = ["--defaults",
            switch("weld", options["weld"]), "--weld-distance", _text(options["weld_distance"]),
            switch("remove-tvertices", options["remove_tvertices"]),
            "--min-triangle-area", _text(options["min_triangle_area"]),
            switch("snap", options["snap_to_grid"]),
            "--snap-dimension", _text(options["snap_dimension"]),
            switch("clean-attributes", options["clean_attributes"]),
            "--lighting-multiplier", _text(options["lighting_multiplier"]),
            "--voxel-size", _text(options["voxel_size"]),
            switch("varnock-light-format", options["varnock_light_format"]),
            "--coordinates", str(options["coordinates"]),
            "--texture-coordinates", str(options["texture_coordinates"])]
    if options.get("catalog"):
        args += ["--catalog", options["catalog"]]
    if options.get("lists"):
        args += ["--lists", options["lists"]]
    return args


def run(binary, command, scene_path, output_path, options):
    """Runs orvend in the output's folder; returns (exit code, stdout lines, stderr lines)."""
    argv = [binary, command] + option_arguments(options) + ["--", scene_path, output_path]
    result = subprocess.run(argv, cwd=os.path.dirname(output_path), stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    out = result.stdout.decode("utf-8", "replace").splitlines()
    err = result.stderr.decode("utf-8", "replace").splitlines()
    return result.returncode, [l for l in out if l.strip()], [l for l in err if l.strip()]
