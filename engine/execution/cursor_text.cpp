// Text import and export of a cursor: delimited text and the tagged format,
// in ANSI or UTF-16LE.

#include <cstring>

#include "engine/execution/local_cursor.h"
#include "engine/execution/row_progress.h"
#include "engine/foundation/data_types.h"
#include "engine/foundation/dropped_errors.h"
#include "engine/foundation/string_utils.h"
#include "engine/foundation/value_text.h"
#include "engine/foundation/vod_exception.h"
#include "platform/rtl/codepage.h"
#include "platform/rtl/text.h"

namespace {

// Reads text into a cursor as inserted rows and writes a cursor's rows out as text. Import takes
// the whole stream into memory, turns it into UTF-16 and parses it either by lines and delimiters
// or with a small state machine over tags; both ways share ReadField, Assign and InsertRow and run
// in one update batch. Export builds the text in a buffer and writes it out in pieces under a held
// read lock. Both keep their column choice in FImportColumns and return false when the progress
// call stops them, while errors leave as exceptions.
constexpr int32_t kChunkSize = 65536;
constexpr char16_t kCR = u'\r';
constexpr char16_t kLF = u'\n';

bool IsLineEnd(char16_t C) { return C == kCR || C == kLF; }
// These characters end a tag name. The slash is among them so that a self-closing tag yields its
// bare name.
bool IsTagChar(char16_t C) { return C == u'<' || C == u'>' || C == u'/'; }
bool IsCharacterType(TVODColumn& Column) { return IsText(Column.DataType(), Column.SubType()); }

// The parsed date and time layouts of one import or export.
struct TLayouts {
  // Parsing the layouts once here spares the row loops from parsing the format strings for each
  // value.
  explicit TLayouts(const TVODTextFileOptions& O) {
    ParseDateFormat(O.DateFormatStr, Date);
    ParseTimeFormat(O.TimeFormatStr, O.AMStr, O.PMStr, Time);
  }
  TVODDateFormat Date;
  TVODTimeFormat Time;
};

// Stops the session's progress on every way out.
class TProgress {
 public:
  explicit TProgress(TVODLocalSession& Session) : FSession(Session) { FSession.StartProgress(); }
  ~TProgress() { FSession.EndProgress(); }

 private:
  TVODLocalSession& FSession;
};

}  // namespace

// Rebuilds the column list that import and export share. The order of Names decides which field
// goes to which column on a delimited import and the output order on export; an empty list takes
// all the cursor's columns in their own order.
void TVODLocalCursor::MapImportColumns(const std::vector<std::u16string>& Names) {
  FImportColumns = std::make_unique<TVODMappedCursorColumns>(this);
  if (Names.empty()) {
    for (int32_t i = 0; i < CursorColumns().Count(); ++i) FImportColumns->Add(CursorColumns().Objects(i));
    return;
  }
  for (const std::u16string& Name : Names) FImportColumns->Add(CursorColumns().FindByName(Name, true));
}

// ======================================================================= import

bool TVODLocalCursor::ImportFrom(TVODStream& ImportFileStream, const std::u16string& FileName,
                                 const TVODTextFileOptions& Options) {
  std::vector<TVODColumn*> Targets;  // by field number; null: the field is skipped
  // Without headers the targets come from the options. With headers the list stays empty here, and
  // the parser fills it from the names it reads.
  if (!Options.Headers) {
    MapImportColumns(Options.Columns);
    for (int32_t i = 0; i < FImportColumns->Count(); ++i) Targets.push_back(FImportColumns->CursorColumn(i)->SourceColumn());
  }
  const TLayouts Layouts(Options);
  std::unique_ptr<TVODCursorRow> Row = CreateRow(true);
  TProgress Progress(Session());
  bool Continue = true;

  // The whole text, read in chunks; a short read means the file changed
  // under us or is damaged.
  const int64_t FileSize = ImportFileStream.GetSize() - ImportFileStream.GetPosition();
  // Nothing left to read counts as a complete import of no rows.
  if (FileSize <= 0) return true;
  std::string Bytes;
  Bytes.resize(static_cast<size_t>(FileSize));
  for (int64_t Done = 0; Done < FileSize;) {
    // Read takes a 32-bit length while the size is 64-bit, so each request is kept small: 150000
    // bytes are read as 65536, 65536 and 18928.
    const int32_t Want = static_cast<int32_t>(std::min<int64_t>(kChunkSize, FileSize - Done));
    if (ImportFileStream.Read(Bytes.data() + Done, Want) != Want)
      RaiseImportError(FileName, u"The import file is truncated or incomplete", 0, 0);
    Done += Want;
  }
  bool Unicode = Options.Encoding == kCharacterSetUnicode;
  size_t Start = 0;
  const bool Mark = Bytes.size() >= 2 && static_cast<uint8_t>(Bytes[0]) == 0xFF && static_cast<uint8_t>(Bytes[1]) == 0xFE;
  if (Options.Encoding == -1) {
    // With encoding -1, a byte order mark or a zero among the first two bytes means UTF-16. The
    // bytes 41 00 are the letter A in UTF-16LE, while 41 42 are read as ANSI.
    Unicode = Mark || (Bytes.size() >= 2 && (Bytes[0] == 0 || Bytes[1] == 0));
  }
  if (Unicode && Mark) Start = 2;
  std::u16string Text;
  if (Unicode) {
    // UTF-16 takes two bytes a unit, so an odd count after the mark means the text was cut.
    if ((Bytes.size() - Start) % 2 != 0) RaiseImportError(FileName, u"The import file is truncated or incomplete", 0, 0);
    Text.resize((Bytes.size() - Start) / 2);
    std::memcpy(Text.data(), Bytes.data() + Start, Text.size() * 2);
  } else {
    Text = ToUnicode(std::string_view(Bytes).substr(Start), Options.AnsiCodePage);
  }
  Bytes.clear();
  const size_t N = Text.size();

  BeginUpdate();
  try {
    int32_t Line = 1;
    size_t LineStart = 0;
    int32_t Field = 0;
    int32_t FieldColumn = 0;
    int32_t Count = 0;
    // At least 1, because the row count is taken modulo this number.
    const int32_t BatchSize = std::max(1, TableManager().GetBatchSize());
    auto Percent = [&](size_t At) { return static_cast<int32_t>(N == 0 ? 100 : At * 100 / N); };
    TVODRowProgress<TVODLocalSession> RowProgress(Session());

    auto Assign = [&](TVODColumn* Target, const std::u16string& Value, bool Quoted) {
      // An empty field without quotes leaves the column as InitializeRow set it. An empty quoted
      // field is a value and goes on to the conversion.
      if (Target == nullptr || (Value.empty() && !Quoted)) return;
      TVODValue& V = *Row->Values().Items(Target->Position());
      // Each case stores its value right after calling Bad, so Bad must leave by exception;
      // otherwise a zero or false would go into the row.
      auto Bad = [&](const char16_t* What) { RaiseImportError(FileName, What, FieldColumn, Line); };
      switch (Target->DataType()) {
        case kTypeBoolean: {
          bool B = false;
          if (!TryFormattedTextToBoolean(Value, Options.TrueStr, Options.FalseStr, B))
            Bad(u"Improperly-formatted boolean value");
          V.SetAsBoolean(B);
          return;
        }
        case kTypeFloat: {
          double D = 0;
          if (!TryFormattedTextToDouble(Value, Options.DecimalChar, D)) Bad(u"Improperly-formatted float value");
          V.SetAsDouble(D);
          return;
        }
        case kTypeDecimal: {
          Currency C{};
          if (!TryFormattedTextToCurrency(Value, Options.DecimalChar, C)) Bad(u"Improperly-formatted decimal value");
          V.SetAsCurrency(C);
          return;
        }
        case kTypeDate: {
          int32_t D = 0;
          if (!TryFormattedTextToDate(Value, Layouts.Date, D)) Bad(u"Improperly-formatted date value");
          V.SetAsDate(D);
          return;
        }
        case kTypeTime: {
          int32_t T = 0;
          if (!TryFormattedTextToTime(Value, Layouts.Time, T)) Bad(u"Improperly-formatted time value");
          V.SetAsTime(T);
          return;
        }
        case kTypeTimeStamp: {
          int64_t T = 0;
          if (!TryFormattedTextToTimeStamp(Value, Layouts.Date, Layouts.Time, T))
            Bad(u"Improperly-formatted date/time value");
          V.SetAsTimeStamp(T);
          return;
        }
        default:
          // The remaining types do their own conversion from text. Their errors are raised again
          // as import errors so that the message can give the file, column and line.
          try {
            V.SetAsString(Value);
          } catch (const EVODException& E) {
            RaiseImportError(FileName, E.ErrorMsg(), FieldColumn, Line);
          } catch (const Exception& E) {
            RaiseImportError(FileName, E.Message(), FieldColumn, Line);
          }
      }
    };
    // Inserts the finished row; true when MaxRows is reached.
    auto InsertRow = [&](int32_t AtLine) {
      try {
        Insert(*Row);
      } catch (const EVODException& E) {
        // An insert can fail because of the row as a whole, so the error carries column 0 and only
        // the line is real.
        RaiseImportError(FileName, E.ErrorMsg(), 0, AtLine);
      }
      ++Count;
      // MaxRows of -1 means no limit. The limit is tested before the flush, so rows still pending
      // at the stop are left to EndUpdate. With a batch size of 100, flushes follow rows 100, 200
      // and so on.
      if (Options.MaxRows != -1 && Count >= Options.MaxRows) return true;
      if (Count % BatchSize == 0) FlushUpdate();
      return false;
    };
    // A field from position I: quoted (doubled quotes give one, line ends
    // belong to the value) or up to Stop.
    auto ReadField = [&](size_t& I, bool& Quoted, auto Stop) {
      std::u16string Value;
      Quoted = Options.QuoteChar != 0 && I < N && Text[I] == Options.QuoteChar;
      if (Quoted) {
        ++I;
        while (I < N) {
          const char16_t C = Text[I];
          if (C == Options.QuoteChar) {
            // The pair has to be looked for before a single quote is taken as the end: with the
            // double quote as QuoteChar, "a""b" gives a"b.
            if (I + 1 < N && Text[I + 1] == Options.QuoteChar) {
              Value.push_back(C);
              I += 2;
              continue;
            }
            ++I;
            break;
          }
          // A CR LF pair is counted once, at its LF, and a lone CR counts by itself. This keeps
          // the line and column in later errors right after a value that spans lines.
          if (C == kLF || (C == kCR && !(I + 1 < N && Text[I + 1] == kLF))) {
            ++Line;
            LineStart = I + 1;
          }
          Value.push_back(C);
          ++I;
        }
      } else {
        while (I < N && !Stop(Text[I])) Value.push_back(Text[I++]);
      }
      return Value;
    };

    // Assign leaves empty fields alone, so each row has to start from fresh values. EndLine does
    // the same for the rows that follow.
    InitializeRow(*Row);
    size_t I = 0;
    if (Options.Format == 0) {
      bool LineHasField = false;
      auto EndLine = [&]() {
        const bool HeaderLine = Options.Headers && Line == 1;
        bool Stop = false;
        // A blank line has no field and inserts nothing, while a line holding just a delimiter
        // does make a row. The header line never becomes one.
        if (LineHasField && !HeaderLine) Stop = InsertRow(Line);
        LineHasField = false;
        Field = 0;
        InitializeRow(*Row);
        return Stop;
      };
      bool Stopped = false;
      while (I < N && Continue) {
        const char16_t C = Text[I];
        if (IsLineEnd(C)) {
          I += C == kCR && I + 1 < N && Text[I + 1] == kLF ? 2 : 1;
          // EndLine runs before Line goes up, since its header test and its error report need the
          // number of the line that just ended.
          if (EndLine()) {
            Stopped = true;
            break;
          }
          ++Line;
          LineStart = I;
        } else if (C == Options.DelimiterChar) {
          // A field that starts with the delimiter is empty, so only the field number moves. In
          // a,,b the first comma is consumed along with a, the second arrives here, and b becomes
          // field 2.
          ++I;
          ++Field;
          LineHasField = true;
        } else {
          // Blanks before a value are not part of it; a line end or the
          // delimiter still ends the field.
          while (I < N && Text[I] <= 32 && !IsLineEnd(Text[I]) && Text[I] != Options.DelimiterChar) ++I;
          // Columns in messages count from 1 and restart at each line.
          FieldColumn = static_cast<int32_t>(I - LineStart) + 1;
          bool Quoted = false;
          const std::u16string Value =
              ReadField(I, Quoted, [&](char16_t Ch) { return IsLineEnd(Ch) || Ch == Options.DelimiterChar; });
          if (Options.Headers && Line == 1) {
            TVODConfigObject* Found = CursorColumns().FindByName(Value, false);
            // An unknown name still takes a slot, so that later fields keep their numbers. With
            // the header Code,X,Qty and no column X, the third value still goes to Qty.
            Targets.push_back(Found != nullptr ? static_cast<TVODCursorColumn*>(Found)->SourceColumn() : nullptr);
          } else if (Field < static_cast<int32_t>(Targets.size())) {
            Assign(Targets[static_cast<size_t>(Field)], Value, Quoted);
          }
          LineHasField = true;
          // The delimiter after a value is consumed here; left in place, it would be counted as
          // one more empty field.
          if (I < N && Text[I] == Options.DelimiterChar) ++I;
          ++Field;
        }
        Continue = RowProgress.Row([&] { return Percent(I); });
      }
      // The last line may lack a line end and still has to be inserted. After a stop by MaxRows or
      // by the progress call it must not be.
      if (!Stopped && Continue) EndLine();
    } else {
      // Outside is the top level, Row and Columns are inside those tags, Column is inside a child
      // of either, and Skipping is inside a top-level tag that is not known. Parent remembers
      // whether a Column belongs to a row or to the header, so that its end tag returns there.
      enum class TState { Outside, Row, Columns, Column, Skipping };
      TState State = TState::Outside;
      TState Parent = TState::Outside;
      std::u16string ColumnTag;
      auto ReadName = [&](size_t& At) {
        std::u16string Name;
        while (At < N && !IsTagChar(Text[At]) && !IsLineEnd(Text[At])) Name.push_back(Text[At++]);
        return Trim(Name);
      };
      auto Expect = [&](size_t& At) {
        // ReadName also stops at a line end, so a tag that does not close on its own line is
        // refused here.
        if (At >= N || Text[At] != u'>') RaiseImportError(FileName, u"Invalid tag character", FieldColumn, Line);
        ++At;
      };
      bool Stopped = false;
      while (I < N && Continue && !Stopped) {
        const char16_t C = Text[I];
        if (IsLineEnd(C)) {
          I += C == kCR && I + 1 < N && Text[I + 1] == kLF ? 2 : 1;
          ++Line;
          LineStart = I;
        } else if (C <= 32) {
          // Blanks between tags and before a value are dropped. Those inside a value are kept,
          // because ReadField reads on to the next tag or line end.
          ++I;
        } else if (C == u'<') {
          FieldColumn = static_cast<int32_t>(I - LineStart) + 1;
          if (I + 1 < N && Text[I + 1] == u'/') {
            I += 2;
            const std::u16string Name = ReadName(I);
            Expect(I);
            if (State == TState::Skipping) {
              State = TState::Outside;
            } else if (State == TState::Column) {
              // The end tag has to repeat the name that opened the column, in upper or lower case.
              if (!SameTextIgnoreCase(Name, ColumnTag))
                RaiseImportError(FileName, u"Invalid ending column tag", FieldColumn, Line);
              State = Parent;
            } else if (State == TState::Columns && SameTextIgnoreCase(Name, u"columns")) {
              State = TState::Outside;
            } else if (State == TState::Row && SameTextIgnoreCase(Name, u"row")) {
              // An insert error is given the line before the end tag, which is where the last
              // column stands when each tag has its own line, as ExportTo writes them.
              Stopped = InsertRow(Line > 1 ? Line - 1 : Line);
              State = TState::Outside;
            } else {
              RaiseImportError(FileName, u"Invalid ending row tag", FieldColumn, Line);
            }
          } else {
            ++I;
            const std::u16string Name = ReadName(I);
            const bool SelfClosing = I < N && Text[I] == u'/';
            if (SelfClosing) ++I;
            Expect(I);
            switch (State) {
              case TState::Outside:
                // A self-closing tag at the top level has no content, so the state stays Outside.
                if (SelfClosing) break;
                if (Options.Headers && SameTextIgnoreCase(Name, u"columns")) {
                  // Names from the header replace the targets taken so far, so their order is that
                  // of the text.
                  Targets.clear();
                  FImportColumns = std::make_unique<TVODMappedCursorColumns>(this);
                  State = TState::Columns;
                } else if (SameTextIgnoreCase(Name, u"row")) {
                  InitializeRow(*Row);
                  State = TState::Row;
                } else {
                  State = TState::Skipping;
                }
                break;
              case TState::Column:
                RaiseImportError(FileName, u"Invalid starting column tag", FieldColumn, Line);
                break;  // not reached: the compiler cannot see through the virtual raiser
              case TState::Row:
              case TState::Columns:
                // Inside the header only column tags may open. Inside a row any name may, since
                // there the tag is the column's name.
                if (State == TState::Columns && !SameTextIgnoreCase(Name, u"column"))
                  RaiseImportError(FileName, u"Invalid starting columns tag", FieldColumn, Line);
                // A self-closing column has no value and no end tag to wait for, so the row keeps
                // what InitializeRow gave it.
                if (!SelfClosing) {
                  Parent = State;
                  ColumnTag = Name;
                  State = TState::Column;
                }
                break;
              case TState::Skipping: break;
            }
          }
        } else {
          FieldColumn = static_cast<int32_t>(I - LineStart) + 1;
          bool Quoted = false;
          const std::u16string Value = ReadField(I, Quoted, [](char16_t Ch) { return Ch == u'<' || IsLineEnd(Ch); });
          if (State == TState::Column && Parent == TState::Columns) {
            // An unknown name is simply left out. No empty slot is needed as in delimited text,
            // because rows here find their targets by name.
            if (TVODConfigObject* Found = CursorColumns().FindByName(Trim(Value), false)) {
              FImportColumns->Add(Found);
              Targets.push_back(static_cast<TVODCursorColumn*>(Found)->SourceColumn());
            }
          } else if (State == TState::Column && Parent == TState::Row) {
            // Matching by tag name lets a row give its columns in another order or omit some. A
            // tag with no matching target is ignored.
            for (TVODColumn* Target : Targets) {
              if (Target != nullptr && SameTextIgnoreCase(Target->Name(), ColumnTag)) {
                // ReadField has already removed the quotes, and the escapes are undone after that:
                // the reverse of export, which escapes first and quotes last.
                Assign(Target, XMLUnescapeText(Value), Quoted);
                break;
              }
            }
          }
        }
        Continue = RowProgress.Row([&] { return Percent(I); });
      }
    }
    // A stop by MaxRows or by the progress call also ends here, so the rows inserted until then go
    // through EndUpdate. Only an exception aborts the batch.
    EndUpdate();
  } catch (...) {
    try {
      AbortUpdate();
    } catch (...) {
      // The import's own failure is on its way; a batch that will not abort
      // is rolled back with the table's close.
      NoteDroppedError("TVODLocalCursor::ImportFrom");
    }
    throw;
  }
  ResyncPosition();
  SkipFilteredRows(0);
  return Continue;
}

// ======================================================================= export

bool TVODLocalCursor::ExportTo(TVODStream& ExportFileStream, const std::u16string& FileName,
                               const TVODTextFileOptions& Options) {
  MapImportColumns(Options.Columns);
  const TLayouts Layouts(Options);
  TProgress Progress(Session());
  std::unique_ptr<TVODCursorRow> Row = CreateRow(true);
  // Encoding -1 follows the cursor's own character set.
  const bool Unicode = Options.Encoding == -1 ? !IsAnsi(CharacterSet()) : Options.Encoding == kCharacterSetUnicode;
  std::u16string Builder;
  auto Flush = [&] {
    if (Builder.empty()) return;
    int32_t Written = 0;
    int32_t Size = 0;
    if (Unicode) {
      Size = static_cast<int32_t>(Builder.size() * 2);
      Written = ExportFileStream.Write(Builder.data(), Size);
    } else {
      // The ANSI size is known only after the conversion, so the count of bytes written is
      // compared with the converted text and not with Builder.
      const std::string Bytes = FromUnicode(Builder, Options.AnsiCodePage);
      Size = static_cast<int32_t>(Bytes.size());
      Written = ExportFileStream.Write(Bytes.data(), Size);
    }
    if (Written != Size) RaiseExportError(FileName, u"Error writing to the file");
    Builder.clear();
  };
  if (Unicode) {
    const uint8_t Mark[2] = {0xFF, 0xFE};
    // The mark goes straight to the stream, ahead of the buffered text, and ImportFrom recognises
    // it when the encoding is -1.
    if (ExportFileStream.Write(Mark, 2) != 2) RaiseExportError(FileName, u"Error writing to the file");
  }
  const int32_t ColumnCount = FImportColumns->Count();
  auto Quoted = [&](const std::u16string& Text) {
    return Options.QuoteChar != 0 ? QuoteText(Text, Options.QuoteChar) : Text;
  };
  if (Options.Headers) {
    if (Options.Format == 0) {
      for (int32_t i = 0; i < ColumnCount; ++i) {
        if (i > 0) Builder.push_back(Options.DelimiterChar);
        Builder += Quoted(FImportColumns->CursorColumn(i)->Name());
      }
      Builder += u"\r\n";
    } else {
      Builder += u"<columns>\r\n";
      for (int32_t i = 0; i < ColumnCount; ++i)
        Builder += u"<column>" + Quoted(XMLEscapeText(FImportColumns->CursorColumn(i)->Name())) + u"</column>\r\n";
      Builder += u"</columns>\r\n";
    }
  }
  auto ValueText = [&](TVODColumn& Column, TVODValue& V) -> std::u16string {
    // A null becomes an empty field without quotes, while an empty string in a character column
    // still goes through Quoted. Assign makes the same distinction on import.
    if (V.Null()) return {};
    switch (Column.DataType()) {
      case kTypeBoolean: return V.AsBoolean() ? Options.TrueStr : Options.FalseStr;
      case kTypeFloat: return FormatDouble(Options.DecimalChar, V.AsDouble());
      case kTypeDecimal: return FormatCurrency(Options.DecimalChar, V.AsCurrency());
      case kTypeDate: return FormatDateValue(V.AsDate(), Layouts.Date);
      case kTypeTime: return FormatTimeValue(V.AsTime(), Layouts.Time);
      case kTypeTimeStamp: return FormatTimeStampValue(Layouts.Date, Layouts.Time, V.AsTimeStamp());
      default: break;
    }
    std::u16string Text = V.AsString();
    // Only character columns are escaped and quoted; values of the other types are written bare.
    if (!IsCharacterType(Column)) return Text;
    if (Options.Format == 1) Text = XMLEscapeText(Text);
    return Quoted(Text);
  };
  // Limit is both the number of rows to write and the 100 percent of the progress: 50 rows of 200
  // report 25.
  const int32_t Limit = Options.MaxRows != -1 ? Options.MaxRows : RowCount();
  bool Continue = true;
  TVODRowProgress<TVODLocalSession> RowProgress(Session());
  // The rows written belong to one state of the table.
  HoldReadLock();
  // The destructor ends the hold on a normal return and when a write or a read raises.
  struct TEndHold {
    TVODLocalCursor& C;
    ~TEndHold() { C.EndReadLockHold(); }
  } EndHold{*this};
  int32_t Written = 0;
  // A limit of zero skips the loop and with it the division by Limit.
  if (Limit > 0) {
    First();
    while (!GetEoF() || (GetRowNumber() != 0 && !GetBoF())) {
      // Both ends at once mean there is no row to read. At the end alone, the current row is still
      // written before EoF is tested again below.
      if (GetBoF() && GetEoF()) break;
      ReadCurrentRow(*Row);
      if (Row->Status() != 1) {
        if (Options.Format == 1) Builder += u"<row>\r\n";
        for (int32_t i = 0; i < ColumnCount; ++i) {
          TVODColumn& Column = *FImportColumns->CursorColumn(i)->SourceColumn();
          const std::u16string Text = ValueText(Column, *Row->Values().Items(Column.Position()));
          if (Options.Format == 0) {
            if (i > 0) Builder.push_back(Options.DelimiterChar);
            Builder += Text;
          } else {
            const std::u16string& Name = FImportColumns->CursorColumn(i)->Name();
            Builder += u"<" + Name + u">" + Text + u"</" + Name + u">\r\n";
          }
        }
        Builder += Options.Format == 0 ? u"\r\n" : u"</row>\r\n";
        // Tested after a whole row and in bytes: 32768 characters are 65536 bytes in UTF-16 and
        // are flushed, while in ANSI they are counted as 32768 and stay.
        if (static_cast<int64_t>(Builder.size()) * (Unicode ? 2 : 1) > 65535) Flush();
        ++Written;
        // The limit is tested before the progress call, so an export that wrote its last row
        // cannot be reported as stopped.
        if (Written >= Limit) break;
        Continue = RowProgress.Row([&] { return static_cast<int32_t>(static_cast<int64_t>(Written) * 100 / Limit); });
        if (!Continue) break;
      }
      if (GetEoF()) break;
      // As in SaveToStream, a step that does not change the row number ends the loop.
      const int32_t Before = GetRowNumber();
      Next();
      if (GetRowNumber() == Before) break;
    }
  }
  // The rest is written after an early stop too, so the output ends with a whole row.
  Flush();
  return Continue;
}
