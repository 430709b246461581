#pragma once

// A table with hand-made indexes over an in-memory index file, for the
// index tests.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <vector>

#include "engine/catalog/table_test_fixture.h"
#include "engine/foundation/data_types.h"
#include "engine/storage/index_key.h"
#include "engine/storage/index_manager.h"
#include "engine/storage/index_navigator.h"
#include "engine/storage/index_page.h"

class IndexFixture : public TableFixture {
 protected:
  TVODColumn* Column(const std::u16string& Name, int32_t DataType, int32_t Length = 0, int32_t SubType = 0) {
    return AddColumn(*Table, Name, DataType, Length, SubType);
  }

  TVODIndex* Index(const std::u16string& Name, int32_t Type, std::initializer_list<TVODColumn*> Columns) {
    TVODIndex* Result = AddIndex(*Table, Name, Type, Columns);
    Indexes.push_back(Result);
    return Result;
  }

  void Open(int32_t PageSize) {
    File = std::make_unique<TVODMemoryIndexPageFile>(PageSize);
    Manager = std::make_unique<TVODIndexManager>(*File, Indexes, Options());
    Manager->InitializeHeader();
  }

  // Writes everything out and opens the file again with a new manager.
  void Reopen() {
    Manager->Flush();
    Manager = std::make_unique<TVODIndexManager>(*File, Indexes, Options());
    Manager->LoadHeader();
  }

  TVODIndexManagerOptions Options() const {
    TVODIndexManagerOptions O;
    O.CharacterSet = csUnicode;
    O.TableName = u"T";
    O.ScratchFile = ScratchFile;
    return O;
  }
  // The manager's file as a query's result is: free pages taken back are
  // cleared only where an empty page is read.
  bool ScratchFile = false;

  static int32_t I32(const uint8_t* P) {
    int32_t V;
    std::memcpy(&V, P, 4);
    return V;
  }
  static int32_t U16(const uint8_t* P) { return P[0] | (P[1] << 8); }

  std::unique_ptr<TVODBaseTable> Table = NewTable(u"T");
  std::vector<TVODIndex*> Indexes;
  std::unique_ptr<TVODMemoryIndexPageFile> File;
  std::unique_ptr<TVODIndexManager> Manager;
};

// Runs Fn and expects EVODException with that code whose message contains Text.
template <typename Fn>
void ExpectEngineErrorContaining(Fn&& Action, int32_t Code, const std::u16string& Text) {
  try {
    Action();
    ADD_FAILURE() << "no error raised";
  } catch (const EVODException& E) {
    EXPECT_EQ(E.ErrorCode(), Code);
    EXPECT_NE(E.ErrorMsg().find(Text), std::u16string::npos) << E.what();
  }
}
