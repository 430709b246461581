// Tables whose files are damaged or forged: the row, index, BLOB and
// published-update files of a table are changed at random, then the table
// is opened, read in every order, searched through its indexes, verified,
// written and repaired through SQL, as a program would. A file anyone can
// write to in a shop's folder is outside input: every damage must end in
// an engine error or a sound result, never a crash, a sanitizer report, a
// hang or a huge allocation.
//
// The run is a fixed number of inputs from a fixed seed, printed at the
// start; QVS_FUZZ_LOOPS runs more inputs and QVS_STREAM_FUZZ_SEED another
// sequence (an input is replayed by its seed and number).

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>

#include "engine/components/dataset_test_support.h"
#include "engine/components/query.h"
#include "engine/foundation/mutated_streams_test_util.h"
#include "platform/data/fields.h"
#include "platform/rtl/exception.h"

using namespace components_test;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes ReadAll(const std::filesystem::path& File) {
  std::ifstream In(File, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
}

void WriteAll(const std::filesystem::path& File, const Bytes& Data) {
  std::ofstream Out(File, std::ios::binary | std::ios::trunc);
  Out.write(reinterpret_cast<const char*>(Data.data()), static_cast<std::streamsize>(Data.size()));
}

class HostileTableFiles : public ShopFixture {
 protected:
  HostileTableFiles() : ShopFixture(LocalSession, true) {}

  // Runs SQL and reads whatever rows it gives, every column of each.
  void Run(const QString& SQL) {
    TVODQuery Q;
    Q.SetSessionName("Company");
    Q.SetDatabaseName("Shop");
    Q.SetSQLText(SQL);
    Q.ExecSQL();
    if (!Q.Active()) return;
    for (Q.First(); !Q.Eof(); Q.Next())
      for (int i = 0; i < Q.Fields().Count(); ++i) (void)Q.Fields()[i]->AsString();
    Q.Close();
  }

  std::map<std::string, std::filesystem::path> TableFiles(const std::string& Table) {
    std::map<std::string, std::filesystem::path> Files;
    for (const auto& Entry : std::filesystem::recursive_directory_iterator(DataPath()))
      if (Entry.path().stem() == Table) Files[Entry.path().extension().string()] = Entry.path();
    return Files;
  }
};

// Where damage matters: the header proper (counts, free-list heads, index
// roots) and the blocks after the header area (rows, pages, chains);
// sometimes the whole file, which cuts and grows it.
Bytes Damage(const Bytes& Pristine, size_t HeaderArea, stream_fuzz::Mutator& Mutate, std::mt19937_64& Pick) {
  if (Pristine.empty()) return Mutate.Mutate(Pristine);
  const size_t Size = Pristine.size();
  size_t From = 0;
  size_t Length = Size;
  switch (Pick() % 4) {
    case 0:
      Length = std::min<size_t>(Size, 256);
      break;
    case 1:
    case 2:
      if (Size > HeaderArea) {
        From = HeaderArea + Pick() % (Size - HeaderArea);
        Length = std::min<size_t>(Size - From, 16 + Pick() % 256);
      }
      break;
    default:
      break;
  }
  const Bytes Slice(Pristine.begin() + static_cast<std::ptrdiff_t>(From),
                    Pristine.begin() + static_cast<std::ptrdiff_t>(From + Length));
  const Bytes Changed = Mutate.Mutate(Slice);
  Bytes Result(Pristine.begin(), Pristine.begin() + static_cast<std::ptrdiff_t>(From));
  Result.insert(Result.end(), Changed.begin(), Changed.end());
  Result.insert(Result.end(), Pristine.begin() + static_cast<std::ptrdiff_t>(From + Length), Pristine.end());
  return Result;
}

TEST_F(HostileTableFiles, DamagedFilesEndInAnEngineErrorOrASoundResult) {
  Run("CREATE TABLE T (K INTEGER, V VARCHAR(12), N INTEGER, Memo CLOB, Pic BLOB, PRIMARY KEY (K))");
  Run("CREATE INDEX TV ON T (V)");
  Run("CREATE INDEX TN ON T (N DESC, V)");
  Run("PUBLISH DATABASE Shop TABLES T BY ROW");
  for (int i = 1; i <= 40; ++i) {
    const QString Key = QString::number(i);
    Run("INSERT INTO T VALUES (" + Key + ", 'v" + Key + "', " + QString::number(i % 7) + ", '" +
        QString(i * 37 % 700, QChar('m')) + "', NULL)");
  }
  Run("DELETE FROM T WHERE K IN (3, 17, 29)");
  Run("UPDATE T SET V = NULL WHERE K = 5");
  const auto Files = TableFiles("T");
  ASSERT_EQ(Files.size(), 4u) << "row, index, BLOB and published-update files";
  std::vector<std::pair<std::filesystem::path, Bytes>> Pristine;
  for (const auto& [Extension, Path] : Files) Pristine.emplace_back(Path, ReadAll(Path));

  // The header area of each kind of file of a user table.
  const std::map<std::string, size_t> HeaderAreas = {
      {".VODTbl", 16384}, {".VODIdx", 8192}, {".VODBlb", 4096}, {".VODPbl", 16384}};
  const char* Loops = std::getenv("QVS_FUZZ_LOOPS");
  const int64_t Inputs = Loops != nullptr ? std::atoll(Loops) : 80;
  const uint64_t Seed = stream_fuzz::FirstSeed();
  std::printf("hostile table files: seed %llu, %lld inputs\n", static_cast<unsigned long long>(Seed),
              static_cast<long long>(Inputs));
  stream_fuzz::Mutator Mutate(Seed);
  std::mt19937_64 Pick(Seed ^ 0x7AB1E);
  const char* Statements[] = {
      "SELECT * FROM T",
      "SELECT K, V FROM T WHERE V = 'v12'",
      "SELECT * FROM T ORDER BY N DESC, V",
      "SELECT COUNT(*), MAX(V) FROM T WHERE K BETWEEN 4 AND 30",
      "VERIFY TABLE T",
      "INSERT INTO T VALUES (100, 'new', 1, 'memo', NULL)",
      "UPDATE T SET Memo = 'changed', N = N + 1 WHERE K < 10",
      "DELETE FROM T WHERE K > 35",
      "REPAIR TABLE T",
      "SELECT * FROM T ORDER BY V",
  };
  for (int64_t Input = 1; Input <= Inputs; ++Input) {
    const size_t Which = Pick() % Pristine.size();
    const Bytes Damaged = Damage(Pristine[Which].second, HeaderAreas.at(Pristine[Which].first.extension().string()),
                                 Mutate, Pick);
    WriteAll(Pristine[Which].first, Damaged);
    // The thread's own CPU time: waits (a lock, a Writing flag) are no
    // hang, a loop over a count nobody checked is.
    const double Started = stream_fuzz::ThreadSeconds();
    for (const char* SQL : Statements) {
      try {
        Run(SQL);
      } catch (const EVODError&) {
        // The engine's own error: what a damaged file should give.
      } catch (const EAbort&) {
      } catch (const std::exception& E) {
        ADD_FAILURE() << "seed " << Seed << ", input " << Input << ", " << Pristine[Which].first.filename() << ", "
                      << SQL << ": a failure outside the engine's errors: " << E.what() << "\n"
                      << stream_fuzz::Hex(Damaged);
        return;
      }
    }
    const double Took = stream_fuzz::ThreadSeconds() - Started;
    if (Took > 20) {
      ADD_FAILURE() << "seed " << Seed << ", input " << Input << ", " << Pristine[Which].first.filename()
                    << ": the statements took " << Took << " s of CPU\n"
                    << stream_fuzz::Hex(Damaged);
      return;
    }
    for (const auto& [Path, Data] : Pristine) WriteAll(Path, Data);
  }
  // The pristine files still read as before.
  Run("VERIFY TABLE T");
  Run("SELECT * FROM T ORDER BY V");
}

}  // namespace
