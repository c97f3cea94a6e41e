// The texts of the messages mkdeck writes into its run log, in the order a run
// meets them. Each is one message (the run log adds a line end); %s stands for
// a file's name (filled in by compose(), or by the driver piece by piece). The
// driver, the pipelines and `binp check`, which predicts a run's log, all
// take them from here.
#pragma once

namespace mkdeck::message {

// The command line.
inline constexpr const char* kUsage =
    "### ERROR!! ###\n"
    "   Usage:\n"
    "        mkdeck [IN-FILENAME] [OUT-FILENAME] (option LOG filename)\n"
    "    or  mkdeck\n";

// Names that would make the run destroy its model file or mix deck and log
// (on the standard error stream, before anything is written). Two %s: the
// two names.
inline constexpr const char* kDeckIsModel = "\n### ERROR!! ###\nOT-NAME(%s) is the same file as IN-NAME(%s) !\n";
inline constexpr const char* kLogIsModel = "\n### ERROR!! ###\nLOG-NAME(%s) is the same file as IN-NAME(%s) !\n";
inline constexpr const char* kLogIsDeck = "\n### ERROR!! ###\nLOG-NAME(%s) is the same file as OT-NAME(%s) !\n";

// The driver's check of the model file's header.
inline constexpr const char* kDataCheckStart = "\n--- DATA CHECK START ---\n";
inline constexpr const char* kNotExist = "\n### ERROR!! ###\nIN-NAME(%s) is not exist !\n";
inline constexpr const char* kNotBinp = "\n### ERROR!! ###\nIN-NAME(%s) is not [.BINP] format !\n";
inline constexpr const char* kNoSolverType = "\n### ERROR!! ###\nIN-NAME(%s) is Read-Error(solver_type) !\n";
inline constexpr const char* kSolverTypeV1 = "\n SOLVER-TYPE = V1\n";
inline constexpr const char* kSolverTypeV2 = "\n SOLVER-TYPE = V2\n";
inline constexpr const char* kSolverTypeUnknown = "\n### ERROR!! ###\n SOLVER-TYPE = UNKNOWN\n";
inline constexpr const char* kDataCheckComplete = "\n--- DATA CHECK COMPLETE ---\n\n";

// The pipelines.
inline constexpr const char* kConverterStart = "\n--- DATA CONVERTER START ---\n";
inline constexpr const char* kNotBinpFormat = kNotBinp;  // the loader's word, the header check's text
inline constexpr const char* kOpenError = "\n### ERROR!! ###\nOT-NAME(%s) is Open-Error !\n";
inline constexpr const char* kWriteError = "\n### ERROR!! ###\nOT-NAME is Write-Error !\n";
inline constexpr const char* kFlagMemoryFailure = "\nmemory allocation failure!!\n";
inline constexpr const char* kSolidFlagsSet = "\n--- SET SOLID FLAG COMPLETE ---\n";
inline constexpr const char* kExtractSurfaceError = "\n### ERROR!! Extract Surface Error !\n";
inline constexpr const char* kSelectionMemoryFailure = "\n### ERROR!! Memory Allocation Failure !\n";
// The V2 pipeline's checkpoints, 1 to 5.
inline constexpr const char* kWriteComplete[] = {"WRITE 1 COMPLETE\n", "WRITE 2 COMPLETE\n", "WRITE 3 COMPLETE\n",
                                                 "WRITE 4 COMPLETE\n", "WRITE 5 COMPLETE\n"};
inline constexpr const char* kConverterComplete = "--- DATA CONVERTER COMPLETE ---\n\n";

// The driver's word after a failed pipeline.
inline constexpr const char* kSolv1Failed = "\n### ERROR!! ###\n FUNC [write_solv1] failed\n";
inline constexpr const char* kSolv2Failed = "\n### ERROR!! ###\n FUNC [write_solv2] failed\n";

// On a terminal's standard error, after a failed run whose messages went to
// a log file (%s: the log's name; then the model file's name).
inline constexpr const char* kSeeTheLog = "mkdeck: the conversion failed; the reasons are in %s\n";
inline constexpr const char* kTryBinpCheck = "mkdeck: 'binp check %s' names what is wrong with the model file\n";

// On standard error, after a failed run whose log file did not take every
// message, whether a terminal or not: the run's failure (the first failure
// message on one line), the log's name, and why the log could not be
// written, in this order for the three %s.
inline constexpr const char* kLogNotWritten = "mkdeck: the conversion failed (%s); its log %s could not be written: %s\n";
// The reasons that are not the system's own (strerror gives the others).
inline constexpr const char* kLogIsModelOrDeck = "it is the model file or the deck";
inline constexpr const char* kLogIsAnotherDeck = "another run is writing it as its deck";
inline constexpr const char* kUnknownFailure = "the reason is unknown";

}  // namespace mkdeck::message
