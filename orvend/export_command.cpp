// `orvend export SCENE OUTPUT`: the export exactly as the host runs it.
#include "commands.h"
#include "exportrun/exportrun.h"
#include "options/options.h"

namespace orvend {

namespace {

// The empty list stands for the list files, which belong to map. HandedOver holds only while the
// conversion of ModelJob walks the scene once; a job that asks for a mesh twice needs Kept.
int RunExportCommand(const CommandLine& line) {
    return RunSceneExport(line, {}, exportrun::ModelJob,
                          "Export failed: ", SceneMeshes::HandedOver);
}

}  // namespace

// A const at namespace scope is local to its file unless declared extern first, so including
// commands.h is what lets other files link to this entry.
const CommandEntry kExportCommand = {
    "export",
    Command::Export,
    kImportOptions | kDialogActions | kCommonOptions,
    2,
    2,
    "expected SCENE and OUTPUT",
    "Usage: orvend export SCENE OUTPUT [import options] [dialog actions]\n"
    "                    [common options]\n"
    "\n"
    "Exports SCENE (a scene description, .json, or a file to import) as a\n"
    "model file. The output file name is lowered; \".map\" is appended when\n"
    "it has no extension. An extension of qob gives a QOB file, any other a\n"
    "ROB file. The options are loaded from the settings store, shown in the\n"
    "options dialog, and stored again at the end, as the host does. OUTPUT is\n"
    "replaced only by a complete file.\n\n",
    RunExportCommand,
};

}  // namespace orvend
