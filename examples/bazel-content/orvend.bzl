"""orvend_model: one scene exported by `orvend export` as a QOB or ROB model.

The export runs with --defaults, so it depends only on its arguments and its
declared inputs (the scene, the catalog, the textures and the orvend program):
the same action gives the same bytes on any machine, which lets Bazel run it
remotely and share its output through a cache.
"""

def _orvend_model_impl(ctx):
    out_name = ctx.attr.out or ctx.label.name + ".rob"
    if out_name != out_name.lower():
        fail("out must be lower case: orvend lowers the file name it writes", "out")
    if not (out_name.endswith(".rob") or out_name.endswith(".qob")):
        fail("out must end in .rob or .qob", "out")
    out = ctx.actions.declare_file(out_name)

    args = ctx.actions.args()
    args.add("export")
    args.add("--defaults")
    args.add("--quiet")
    # The debug log holds timings: it would be an output that differs on
    # every run.
    args.add("--log", "/dev/null")
    inputs = [ctx.file.scene] + ctx.files.textures
    if ctx.file.catalog:
        args.add("--catalog", ctx.file.catalog)
        inputs.append(ctx.file.catalog)
    args.add_all(ctx.attr.options)
    args.add("--")
    args.add(ctx.file.scene)
    args.add(out)

    ctx.actions.run(
        executable = ctx.executable.orvend,
        arguments = [args],
        inputs = inputs,
        outputs = [out],
        mnemonic = "OrvendExport",
        progress_message = "Exporting %s" % out.short_path,
    )
    return [DefaultInfo(files = depset([out]))]

orvend_model = rule(
    implementation = _orvend_model_impl,
    doc = "Exports scene as a model file (out: NAME.rob by default; .qob for QOB).",
    attrs = {
        "scene": attr.label(mandatory = True, allow_single_file = True),
        "catalog": attr.label(allow_single_file = [".cxp"]),
        "textures": attr.label_list(allow_files = True),
        "options": attr.string_list(doc = "Dialog actions, e.g. [\"--weld\"]."),
        "out": attr.string(),
        "orvend": attr.label(
            default = "//tools:orvend",
            executable = True,
            cfg = "exec",
            allow_single_file = True,
        ),
    },
)
