/*
 * Parses the arguments into a CommandLine, undoes what interrupted exports left, gathers the
 * files, reads and checks the password, and runs the export. Message boxes raised anywhere during
 * the run come to box_on_stderr through the platform hook; it prints them and answers their
 * questions. g_terminal is the state that hook shares with RunCommandLine: the preset answer, and
 * the progress line while one is shown. RunCommandLine fixes the order: help first, then recovery,
 * then parsing errors, files, start-up, password, checks and export.
 */
#include "builder/command_line.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "builder/export_checks.h"
#include "builder/file_utils.h"
#include "builder/pipeline.h"
#include "builder/recovery.h"
#include "builder/startup.h"
#include "builder/terminal_progress.h"
#include "platform/platform.h"

namespace {

constexpr size_t kLineMax = 1024;

// What the message-box hook needs: how questions are answered, and the
// progress line to clear before a message.
struct Terminal {
  int answer = 0;
  // Set only while a visible progress line is drawn, so that a message can clear it first instead
  // of being printed into it.
  TerminalProgress* progress = nullptr;
};
// The hook gets no context pointer, so what it needs lives here at file scope.
Terminal g_terminal;

const char* answer_word(bool yes) { return yes ? "Yes" : "No"; }

// Any line starting with y or Y counts as Yes. An empty line, or a read that returns nothing (n <=
// 0), counts as No.
bool typed_yes() {
  char line[kLineMax];
  fputs("Yes or No? ", stderr);
  fflush(stderr);
  int n = pf::con_read_line(line, sizeof line, true);
  return n > 0 && (line[0] == 'y' || line[0] == 'Y');
}

// Flushing stdout first keeps earlier normal output ahead of the message. Boxes that are not
// yes/no questions return Ok once printed. A question takes the preset answer, echoed with the
// option that set it. Without one it asks on the terminal, and with no terminal the answer is No.
int box_on_stderr(const char* caption, const char* text, unsigned flags) {
  if (g_terminal.progress) g_terminal.progress->Clear();
  fflush(stdout);
  fprintf(stderr, "%s: %s\n", caption, text);
  if (!(flags & pf::kBoxYesNo)) return pf::kBoxResultOk;
  bool yes;
  if (g_terminal.answer != 0) {
    yes = g_terminal.answer > 0;
    fprintf(stderr, "%s (%s)\n", answer_word(yes), yes ? "--yes" : "--no");
  } else if (pf::is_terminal(0)) {
    yes = typed_yes();
  } else {
    yes = false;
    fputs("No (no terminal to ask, and neither --yes nor --no)\n", stderr);
  }
  return yes ? pf::kBoxResultYes : pf::kBoxResultNo;
}

// The value of an option: the rest of the argument or the next one.
bool take_value(int argc, char** argv, int* i, const char* rest, std::string* value, std::string* error) {
  if (*rest) {
    *value = rest;
    return true;
  }
  if (*i + 1 >= argc) {
    *error = std::string("option ") + argv[*i] + " needs a value";
    return false;
  }
  *value = argv[++*i];
  return true;
}

// The name ends at the first '='. "--stub=" with nothing after it is refused. Only --password-file
// and --stub take values. A conflicting --yes/--no pair becomes 2: "--no --yes" gives -1, then 2,
// which ParseCommandLine refuses. "--yes --yes" stays 1.
bool parse_long(int argc, char** argv, int* i, CommandLine* cl, std::string* error) {
  std::string arg = argv[*i];
  size_t eq = arg.find('=');
  std::string name = arg.substr(0, eq);
  const char* rest = eq == std::string::npos ? "" : argv[*i] + eq + 1;
  if (eq != std::string::npos && !*rest) {
    *error = "option " + name + " needs a value";
    return false;
  }
  if (name == "--password-file") return take_value(argc, argv, i, rest, &cl->password_file, error);
  if (name == "--stub") return take_value(argc, argv, i, rest, &cl->stub, error);
  if (eq != std::string::npos) {
    *error = "option " + name + " takes no value";
    return false;
  }
  if (name == "--password-stdin") cl->password_stdin = true;
  else if (name == "--yes") cl->answer = cl->answer < 0 ? 2 : 1;
  else if (name == "--no") cl->answer = cl->answer > 0 ? 2 : -1;
  else if (name == "--help") cl->help = true;
  else if (name == "--quiet") cl->quiet = true;
  else if (name == "--recover") cl->recover = true;
  else {
    *error = "unknown option " + name;
    return false;
  }
  return true;
}

// Letters may be grouped. 'o' takes the rest of the group, or else the next argument, and ends the
// group: "-rqoout.exe" sets recurse and quiet and makes the destination "out.exe".
bool parse_short(int argc, char** argv, int* i, CommandLine* cl, std::string* error) {
  for (const char* p = argv[*i] + 1; *p; p++) {
    switch (*p) {
      case 'o': return take_value(argc, argv, i, p + 1, &cl->destination, error);
      case 'r': cl->recurse = true; break;
      case 'q': cl->quiet = true; break;
      case 'h': cl->help = true; break;
      default: *error = std::string("unknown option -") + *p; return false;
    }
  }
  return true;
}

// Every regular file below folder, in name order, links not followed.
void add_folder(const std::string& folder, std::vector<std::string>* files) {
  std::string base = folder;
  if (base.empty() || !IsSeparator(base.back())) base += pf::kSeparator;
  std::vector<std::pair<std::string, bool>> entries;  // name, is a folder
  pf::Dir d;
  if (!pf::dir_open(&d, folder.c_str())) return;
  pf::DirEntry e;
  while (pf::dir_read(&d, &e))
    if (e.directory || e.regular) entries.push_back({e.name, e.directory});
  pf::dir_close(&d);
  std::sort(entries.begin(), entries.end());
  for (const auto& [name, is_folder] : entries) {
    if (is_folder) add_folder(base + name, files);
    else files->push_back(base + name);
  }
}

// The first line of a stream, without its line end.
bool first_line(FILE* in, std::string* line) {
  line->clear();
  int c;
  bool any = false;
  while ((c = getc(in)) != EOF && c != '\n') {
    any = true;
    line->push_back((char)c);
  }
  if (!line->empty() && line->back() == '\r') line->pop_back();
  return any || c == '\n';
}

// The password and its confirmation: read once from a file or standard
// input, or typed twice on the terminal without echo. 0, or an exit status.
int read_password(const CommandLine& cl, std::string* password, std::string* confirmation) {
  if (!cl.password_file.empty()) {
    FILE* f = fopen(cl.password_file.c_str(), "rb");
    if (!f) {
      fprintf(stderr, "tessaly: cannot read the password file %s\n", cl.password_file.c_str());
      return kExitUsage;
    }
    first_line(f, password);
    fclose(f);
  } else if (cl.password_stdin) {
    first_line(stdin, password);
  } else if (!pf::is_terminal(0)) {
    fputs("tessaly: no terminal to ask for the password on: use --password-file or --password-stdin\n", stderr);
    return kExitUsage;
  } else {
    char line[kLineMax];
    std::string* answers[] = {password, confirmation};
    const char* prompts[] = {"Enter Password for Sealpost files: ", "Enter Password again for confirmation: "};
    for (int k = 0; k < 2; k++) {
      fputs(prompts[k], stderr);
      fflush(stderr);
      int n = pf::con_read_line(line, sizeof line, false);
      if (pf::interrupted()) return kExportInterrupted;
      answers[k]->assign(line, n > 0 ? (size_t)n : 0);
      memset(line, 0, sizeof line);
    }
    return 0;
  }
  *confirmation = *password;
  return 0;
}

// The checks of the password dialog's OK, their messages on standard error.
int check_input(const CommandLine& cl, const std::string& password, const std::string& confirmation,
                ExportRequest* request) {
  auto ask = [](const char* caption, const std::string& text) {
    return pf::message_box(caption, text.c_str(), pf::kBoxYesNo | pf::kBoxIconQuestion) == pf::kBoxResultYes;
  };
  CheckResult r = CheckPasswordAndDestination(password, confirmation, cl.destination, ask, request);
  if (r.accepted) return 0;
  for (const std::string& m : r.messages) pf::message_box("ERROR", m.c_str(), pf::kBoxOk);
  if (r.messages.empty() && (r.emptied & kDestinationField) == 0)
    fprintf(stderr, "tessaly: %s names a folder; give the export a file name\n", cl.destination.c_str());
  return kExitInputRefused;
}

int interrupted_exit() {
  fputs("tessaly: interrupted; the files are as they were\n", stderr);
  return kExportInterrupted;
}

int refuse(const std::string& error) {
  fprintf(stderr, "tessaly: %s\nTry 'tessaly --help' for more information.\n", error.c_str());
  return kExitUsage;
}

// The characters are overwritten before clear(), because clear() alone leaves them in the string's
// buffer.
void wipe(std::string* s) {
  std::fill(s->begin(), s->end(), '\0');
  s->clear();
}

}  // namespace

// Options stop at "--", at the first argument not starting with '-', or at a lone "-", which
// counts as an operand. Everything after that is an operand, even text starting with '-'. The
// conflicts are checked only after the whole line is read, so their order does not matter.
bool ParseCommandLine(int argc, char** argv, CommandLine* cl, std::string* error) {
  int i = 1;
  for (; i < argc; i++) {
    const char* a = argv[i];
    if (strcmp(a, "--") == 0) {
      i++;
      break;
    }
    if (a[0] != '-' || a[1] == 0) break;  // the first operand ends the options
    bool ok = a[1] == '-' ? parse_long(argc, argv, &i, cl, error) : parse_short(argc, argv, &i, cl, error);
    if (!ok) return false;
  }
  for (; i < argc; i++) cl->operands.push_back(argv[i]);
  if (cl->answer == 2) return *error = "--yes and --no exclude each other", false;
  if (!cl->password_file.empty() && cl->password_stdin)
    return *error = "--password-file and --password-stdin exclude each other", false;
  if (cl->recover && !cl->operands.empty()) return *error = "--recover takes no files", false;
  return true;
}

// An operand that is_directory rejects is kept exactly as given, a path that does not exist
// included. Operands keep their order, and each folder's files are added at that folder's place.
bool CollectFiles(const CommandLine& cl, std::vector<std::string>* files, std::string* error) {
  for (const std::string& op : cl.operands) {
    if (!pf::is_directory(op.c_str())) {
      files->push_back(op);
    } else if (cl.recurse) {
      add_folder(op, files);
    } else {
      *error = op + " is a folder (-r adds the files below it)";
      return false;
    }
  }
  if (files->empty()) *error = "no files to export";
  return !files->empty();
}

std::string UsageText() {
  return "Usage: tessaly [options] FILE...\n"
         "Packs the files into one password-protected, self-extracting export file.\n"
         "While the export is made each file is encrypted in place, with a private\n"
         "copy kept; afterwards every file is restored as it was.\n"
         "\n"
         "Options:\n"
         "  -o DEST               the export file to write; its extension must be .EXE\n"
         "                        (a name without one gets \".EXE\"). The working\n"
         "                        archive is DEST with the extension ORV.\n"
         "  -r                    add every regular file below folders given as FILE\n"
         "                        (links are not followed)\n"
         "  --password-file FILE  read the password from the first line of FILE\n"
         "  --password-stdin      read the password from the first line of standard\n"
         "                        input. Otherwise it is asked twice on the terminal,\n"
         "                        not echoed. It has 1 to 8 characters.\n"
         "  --yes, --no           answer every question with Yes, or with No. Otherwise\n"
         "                        questions are asked on the terminal; without one the\n"
         "                        answer is No.\n"
         "  --stub PATH           head the export with this stub instead of the one\n"
         "                        beside the program (the Windows stub makes an export\n"
         "                        for Windows)\n"
         "  -q, --quiet           no progress (it is shown on a terminal only)\n"
         "  --recover             only undo what interrupted exports left (see below)\n"
         "  -h, --help            show this text\n"
         "  --                    end of the options\n"
         "Options come before the files. Messages go to standard error as\n"
         "\"CAPTION: text\". Entry names are relative to the deepest folder that\n"
         "holds every file.\n"
         "\n"
         "An export that never finished (the program killed, the machine stopped)\n"
         "is undone at the next start (any but --help), before anything else:\n"
         "every file it had encrypted is restored from its backup, and what the\n"
         "export left is removed. A file changed since keeps its backup, which the\n"
         "lines on standard error name.\n"
         "\n"
         "Exit status:\n"
         "  0    the export was written and every file restored\n"
         "  1    the archive refused a file (its name in it would be too long), or\n"
         "       the cipher self-test failed\n"
         "  2    out of memory\n"
         "  3    not to overwrite the working archive or the export (the answer No),\n"
         "       or it could not be deleted\n"
         "  4-6  the working archive could not be begun: busy, bad name or folder, no\n"
         "       temporary file\n"
         "  7    any other failure, also a file that could not be restored cleanly\n"
         "       (a message then names the copy that holds it)\n"
         "  8-10 the written archive could not be read\n"
         "  11   writing the export failed\n"
         "  12   the export did not read back correctly\n"
         "  13   a file was refused: too large, given twice, or one of the export's own\n"
         "  64   the command line was refused\n"
         "  65   the password or the destination was refused (or No to making its\n"
         "       folder)\n"
         "  66   the program cannot start: its path, its stub or its folder not found\n"
         "  67   --recover: a file was left as it is, with its backup kept, or something\n"
         "       could not be done (the lines on standard error say what); with\n"
         "       --recover, 0 means every file was restored or nothing was pending\n"
         "  130  interrupted (Ctrl-C or a termination request): every file restored\n"
         "A run that fails leaves no export file behind.\n";
}

// Every line of the report is printed with a WARNING prefix, whatever the result.
int RecoverAtStart() {
  RecoveryReport report = RecoverInterruptedRuns();
  for (const std::string& line : RecoveryReportLines(report)) fprintf(stderr, "WARNING: %s\n", line.c_str());
  return report.Complete() ? 0 : kExitNotRecovered;
}

// Help is handled before recovery, so --help changes nothing on disk. Recovery runs even when the
// arguments were refused, before refusing them. A bare "tessaly" with no arguments gets the usage
// text only after recovery.
int RunCommandLine(int argc, char** argv) {
  CommandLine cl;
  std::string error;
  bool parsed = ParseCommandLine(argc, argv, &cl, &error);
  if (parsed && cl.help) {
    fputs(UsageText().c_str(), stdout);
    return 0;
  }
  // Before anything else: what interrupted exports left. A Ctrl-C does not
  // cut that short; it ends the program right after.
  pf::catch_interrupts();
  int recovered = RecoverAtStart();
  if (parsed && argc == 1) {
    fputs(UsageText().c_str(), stdout);
    return 0;
  }
  if (!parsed) return refuse(error);
  if (cl.recover) return recovered;
  if (pf::interrupted()) return interrupted_exit();
  std::vector<std::string> files;
  if (!CollectFiles(cl, &files, &error)) return refuse(error);

  // The hook is installed only once the files are known, so any earlier error is printed directly
  // and not as a box.
  g_terminal.answer = cl.answer;
  pf::set_message_box_hook(box_on_stderr);
  BuilderSetup setup;
  if (!StartBuilder(cl.stub, &setup)) return kExitCannotStart;

  std::string password, confirmation;
  int st = read_password(cl, &password, &confirmation);
  ExportRequest request;
  // The interrupt flag is checked between steps, so a Ctrl-C at a prompt or during the checks
  // stops the run before the export begins.
  if (st == 0 && pf::interrupted()) st = kExportInterrupted;
  if (st == 0) st = check_input(cl, password, confirmation, &request);
  // Both strings are wiped on every path. From here on the password survives only in request,
  // which is wiped after the export.
  wipe(&password);
  wipe(&confirmation);
  if (st == 0 && pf::interrupted()) st = kExportInterrupted;
  if (st == 0) {
    request.files = files;
    request.proceed = true;
    TerminalProgress progress;
    // Progress is drawn only when it is not quieted and standard error is a terminal. Registering
    // it in g_terminal lets message boxes clear the line.
    bool show = !cl.quiet && pf::is_terminal(2);
    if (show) {
      g_terminal.progress = &progress;
      ProgressAttach(&progress);
    }
    st = RunExport(request, ExportSetup{setup.stub_path, setup.app_directory});
    // Detached before the block ends, so neither the pipeline nor the hook holds a pointer to the
    // destroyed progress object.
    ProgressAttach(nullptr);
    g_terminal.progress = nullptr;
    if (show) progress.Clear();
    wipe(&request.password);
  }
  // An interrupted run returns kExportInterrupted after a line saying the files are as they were.
  // Every other status is passed through unchanged.
  return st == kExportInterrupted ? interrupted_exit() : st;
}
