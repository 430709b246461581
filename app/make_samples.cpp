// Makes one of the sample companies that ship beside the program, run by
// the build:
//
//   qvs_make_samples --program FOLDER --language N [--date YYYY-MM-DD]
//                    [--stamp FILE]
//
// The sample is made in "DATA/Sample<N>.making" of the program folder and
// takes the place of "DATA/Sample<N>" only once it is whole. Its history
// ends on the given day, today by default, so the samples follow the day
// the program is built on. With --stamp the sample is made only when the
// stamp file does not already name this day and this build of the maker
// and of the creating scripts; the stamp is written after a making.

#include <sys/stat.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string>

#include "app/sample_maker.h"
#include "app/sample_shop.h"
#include "platform/rtl/datetime.h"

namespace {

void Say(const QString& Line) {
  std::fputs((Line + u'\n').toUtf8().constData(), stdout);
  std::fflush(stdout);
}

// What the sample depends on besides the day: the maker and the libraries
// it runs (as loaded), and the creating scripts.
std::string BuildStamp(const QString& ProgramFolder) {
  std::set<std::string> Files = {"/proc/self/exe"};
  std::ifstream Maps("/proc/self/maps");
  std::string Line;
  while (std::getline(Maps, Line)) {
    const size_t Slash = Line.find('/');
    if (Slash == std::string::npos) continue;
    const std::string File = Line.substr(Slash);
    if (File.find("/libqvs_") != std::string::npos || File.find("/libvod_") != std::string::npos ||
        File.find("/libplat_") != std::string::npos)
      Files.insert(File);
  }
  for (const char* Script : {"createdb.sql", "mcom.sql"})
    Files.insert((ProgramFolder + QString::fromLatin1(Script)).toStdString());
  std::string Stamp;
  for (const std::string& File : Files) {
    struct stat St {};
    if (::stat(File.c_str(), &St) != 0) continue;
    Stamp += File + ":" + std::to_string(St.st_size) + ":" + std::to_string(St.st_mtim.tv_sec) + "." +
             std::to_string(St.st_mtim.tv_nsec) + "\n";
  }
  return Stamp;
}

std::string ReadFile(const QString& Name) {
  QFile F(Name);
  if (!F.open(QIODevice::ReadOnly)) return {};
  return F.readAll().toStdString();
}

int Usage() {
  std::fputs("usage: qvs_make_samples --program FOLDER --language 1|2|3 [--date YYYY-MM-DD] [--stamp FILE]\n", stderr);
  return 2;
}

}  // namespace

// Qt's own remarks about the screen the windows are not shown on (window
// size hints, the runtime folder) would bury the build's output; its
// errors still come through.
void QuietQt(QtMsgType Type, const QMessageLogContext&, const QString& Message) {
  if (Type == QtDebugMsg || Type == QtInfoMsg || Type == QtWarningMsg) return;
  std::fputs((Message + u'\n').toUtf8().constData(), stderr);
}

int main(int argc, char** argv) {
  // The windows the history is entered through are never shown on a
  // screen.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qInstallMessageHandler(QuietQt);
  QApplication App(argc, argv);
  QString Program, Stamp;
  int Language = 0;
  TDateTime Day = Today();
  const QStringList Args = App.arguments();
  for (int I = 1; I < Args.size(); ++I) {
    const QString& A = Args[I];
    const bool HasValue = I + 1 < Args.size();
    if (A == u"--program" && HasValue) {
      Program = QDir(Args[++I]).absolutePath() + u'/';
    } else if (A == u"--language" && HasValue) {
      Language = Args[++I].toInt();
    } else if (A == u"--stamp" && HasValue) {
      Stamp = Args[++I];
    } else if (A == u"--date" && HasValue) {
      const QStringList Parts = Args[++I].split(u'-');
      TDateTime Given;
      if (Parts.size() != 3 || !TryEncodeDate(Parts[0].toInt(), Parts[1].toInt(), Parts[2].toInt(), Given))
        return Usage();
      Day = Given;
    } else {
      return Usage();
    }
  }
  if (Program.isEmpty() || Language < 1 || Language > samples::kSampleCount) return Usage();

  const QString Name = samples::SampleFolderName(Language);
  const QString Data = Program + QStringLiteral("DATA/");
  const QString Target = Data + Name;
  const DateParts D = DecodeDate(Day);
  const std::string Wanted = QStringLiteral("%1-%2-%3\n")
                                 .arg(D.Year)
                                 .arg(D.Month, 2, 10, QLatin1Char('0'))
                                 .arg(D.Day, 2, 10, QLatin1Char('0'))
                                 .toStdString() +
                             BuildStamp(Program);
  if (!Stamp.isEmpty() && QFileInfo::exists(Target) && ReadFile(Stamp) == Wanted) return 0;

  const QString Making = Target + QStringLiteral(".making");
  QDir(Making).removeRecursively();
  QTemporaryDir Work;
  if (!Work.isValid() || !QDir().mkpath(Data)) {
    std::fprintf(stderr, "%s: no folder to make the sample in\n", Name.toUtf8().constData());
    return 1;
  }
  try {
    samples::MakeSample({Program, Making + u'/', Work.path() + u'/', Language, Day,
                         [&](const QString& Line) { Say(Name + QStringLiteral(": ") + Line); }});
  } catch (const std::exception& E) {
    std::fprintf(stderr, "%s: %s\n", Name.toUtf8().constData(), E.what());
    QDir(Making).removeRecursively();
    return 1;
  }
  // The new sample takes the old one's place whole.
  QDir(Target).removeRecursively();
  if (!QDir().rename(Making, Target)) {
    std::fprintf(stderr, "%s: could not move the sample into %s\n", Name.toUtf8().constData(),
                 Target.toUtf8().constData());
    return 1;
  }
  if (!Stamp.isEmpty()) {
    QDir().mkpath(QFileInfo(Stamp).absolutePath());
    QFile Out(Stamp);
    if (!Out.open(QIODevice::WriteOnly | QIODevice::Truncate) || Out.write(Wanted.data(), Wanted.size()) < 0)
      std::fprintf(stderr, "%s: could not write %s\n", Name.toUtf8().constData(), Stamp.toUtf8().constData());
  }
  return 0;
}
