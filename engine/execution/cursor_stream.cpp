// The cursor stream: a signature chunk, a column-name chunk and row chunks,
// each an i32 length and its bytes.
//
// A stream comes from outside (a client, a file): every length is checked
// against what is left of the bytes to load and of its chunk before anything
// is allocated or copied.

#include <cstring>

#include "engine/execution/local_cursor.h"
#include "engine/foundation/dropped_errors.h"
#include "engine/foundation/memory_stream.h"

namespace {

// Saves a cursor's rows to a binary stream and loads them back as inserts. SaveToStream gathers
// bytes in a memory chunk and writes it out each time a part is complete, signature first, then
// names, then rows. LoadFromStream reads in the same order, checks the signature before it looks
// at the names, maps each name to a column position and inserts the rows inside one update batch,
// which it aborts on failure. Row values carry no names, so both sides depend on the order given
// in the name chunk.
constexpr int32_t kChunkSize = 65536;
// The engine version 2.24 as a currency's raw value.
constexpr int64_t kStreamVersion = 22400;

}  // namespace

void TVODLocalCursor::SaveToStream(TVODStream& DestinationStream, bool WriteSize) {
  Guarded(cursor_code::SaveToStream, [&] {
    TVODMemoryStream Chunk(CharacterSet());
    int64_t SizePosition = -1;
    int32_t Total = 0;
    if (WriteSize) {
      // The total is known only after the last chunk, so a zero holds its place and is overwritten
      // at the end. This needs a destination that can move its position.
      SizePosition = DestinationStream.GetPosition();
      DestinationStream.WriteInteger(0);
    }
    auto WriteChunk = [&] {
      const int32_t Length = Chunk.Size();
      if (DestinationStream.WriteInteger(Length) != 4 ||
          (Length > 0 && DestinationStream.Write(Chunk.Memory(), Length) != Length))
        RaiseStreamError(u"The stream data could not be written");
      // Each chunk counts with its length prefix, so 24 bytes of data add 28. The total's own four
      // bytes are not included.
      Total += Length + 4;
      Chunk.SetSize(0);
      Chunk.SetPosition(0);
    };
    Session().SignatureDigest().Save(Chunk);
    Chunk.Write(&kStreamVersion, 8);
    WriteChunk();
    // Column 0 is left out: with 5 entries, the 4 at positions 1 to 4 are saved.
    const int32_t ColumnCount = Columns().Count() - 1;
    Chunk.WriteInteger(ColumnCount);
    for (int32_t i = 1; i <= ColumnCount; ++i) {
      const std::u16string Name = Columns().Column(i)->Name();
      Chunk.WriteInteger(static_cast<int32_t>(Name.size()));
      Chunk.Write(Name.data(), static_cast<int32_t>(Name.size() * 2));
    }
    WriteChunk();
    std::unique_ptr<TVODCursorRow> Row = CreateRow(false);
    First();
    while (!(GetBoF() && GetEoF()) && GetRowNumber() != 0) {
      ReadCurrentRow(*Row);
      if (Row->Status() == 0) {
        for (int32_t i = 1; i <= ColumnCount; ++i) Row->Values().Items(i)->Save(Chunk);
        // Tested after a whole row, so a row is never split between chunks and a chunk can pass
        // 65536 bytes by part of its last row.
        if (Chunk.Size() > kChunkSize) WriteChunk();
      }
      if (GetEoF()) break;
      // A step that leaves the row number unchanged ends the loop, which would otherwise write the
      // same row again and again.
      const int32_t Before = GetRowNumber();
      Next();
      if (GetRowNumber() == Before) break;
    }
    if (Chunk.Size() > 0) WriteChunk();
    if (WriteSize) {
      const int64_t End = DestinationStream.GetPosition();
      DestinationStream.SetPosition(SizePosition);
      DestinationStream.WriteInteger(Total);
      DestinationStream.SetPosition(End);
    }
  });
  SkipFilteredRows(0);
}

void TVODLocalCursor::LoadFromStream(TVODStream& SourceStream, int32_t BytesToLoad) {
  Guarded(cursor_code::LoadFromStream, [&] {
    const int64_t Available = SourceStream.GetSize() - SourceStream.GetPosition();
    // Zero means everything left in the stream, capped because the byte counters are 32-bit.
    if (BytesToLoad == 0) BytesToLoad = static_cast<int32_t>(std::min<int64_t>(Available, INT32_MAX));
    if (BytesToLoad < 0 || BytesToLoad > Available) RaiseStreamError(u"The stream data is truncated or invalid");
    CheckReadOnly();
    BeginUpdate();
    try {
      int32_t Consumed = 0;
      TVODMemoryStream Chunk(CharacterSet());
      // False when no length is left to read.
      auto ReadChunk = [&](bool Required) {
        int32_t Length = 0;
        // Running out of bytes is an error for the signature and name chunks, but the normal end
        // for row chunks.
        if (BytesToLoad - Consumed < 4 || SourceStream.ReadInteger(Length) != 4) {
          if (Required) RaiseStreamError(u"The stream data is truncated or invalid");
          return false;
        }
        Consumed += 4;
        // Comparing with the remainder avoids an overflowing sum: with 100 bytes to load and 40
        // consumed, a length of 61 is refused.
        if (Length < 0 || Length > BytesToLoad - Consumed) RaiseStreamError(u"The stream data is truncated or invalid");
        Chunk.SetSize(Length);
        Chunk.SetPosition(0);
        if (Length > 0 && SourceStream.Read(Chunk.Memory(), Length) != Length)
          RaiseStreamError(u"The stream data is truncated or invalid");
        Consumed += Length;
        return true;
      };
      ReadChunk(true);
      TVODDigest Signature;
      if (Chunk.Size() < 24) RaiseStreamError(u"The stream data is truncated or invalid");
      Signature.Load(Chunk);
      if (!Session().ValidateSignature(Signature)) RaiseStreamError(u"The stream signature is invalid");
      ReadChunk(true);
      int32_t ColumnCount = 0;
      if (Chunk.Size() < 4) RaiseStreamError(u"The stream data is truncated or invalid");
      Chunk.Read(&ColumnCount, 4);
      if (ColumnCount < 1) RaiseStreamError(u"The stream column count is invalid");
      // Every name takes at least its 4-byte length.
      if (ColumnCount > (Chunk.Size() - 4) / 4) RaiseStreamError(u"The stream data is truncated or invalid");
      std::vector<int32_t> Positions;
      for (int32_t i = 0; i < ColumnCount; ++i) {
        int32_t Count = 0;
        // Count is in UTF-16 units, so 10 bytes left allow at most 5. The bound also keeps Count *
        // 2 below from overflowing.
        if (Chunk.Read(&Count, 4) != 4 || Count < 0 || Count > (Chunk.Size() - Chunk.Position()) / 2)
          RaiseStreamError(u"The stream data is truncated or invalid");
        std::u16string Name(static_cast<size_t>(Count), u'\0');
        Chunk.Read(Name.data(), Count * 2);
        // Matching by name lets the target hold its columns in another order than the source.
        Positions.push_back(Columns().FindByName(Name, true)->Position());
      }
      std::unique_ptr<TVODCursorRow> Row = CreateRow(false);
      while (Consumed < BytesToLoad && ReadChunk(false)) {
        // A chunk can hold many rows, and the next row starts where the last value of the previous
        // one ended.
        while (Chunk.Position() < Chunk.Size()) {
          Row->Values().Clear();
          for (int32_t Position : Positions) {
            Row->Values().Items(Position)->Load(Chunk);
            if (Chunk.Position() > Chunk.Size()) RaiseStreamError(u"The stream data is truncated or invalid");
          }
          Insert(*Row);
        }
      }
      ResyncPosition();
      EndUpdate();
    } catch (...) {
      try {
        AbortUpdate();
      } catch (...) {
        // The load's own failure is on its way; a batch that will not abort
        // is rolled back with the table's close.
        NoteDroppedError("TVODLocalCursor::LoadFromStream");
      }
      // The inner handler is finished by now, so this rethrows the load's error and not the one
      // from AbortUpdate.
      throw;
    }
  });
  SkipFilteredRows(0);
}
