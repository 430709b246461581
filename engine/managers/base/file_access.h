#pragma once

// Positioned transfers on a shared file stream. Every session of a process
// shares one file object per name, so a seek and the transfer that follows
// must not be split by another thread: both run with the stream locked.

#include <cstdint>

#include "engine/foundation/file_manager.h"

class TVODStreamLock {
 public:
  explicit TVODStreamLock(TVODFileStream& Stream) : FStream(Stream) { FStream.LockStream(); }
  ~TVODStreamLock() { FStream.UnlockStream(); }
  TVODStreamLock(const TVODStreamLock&) = delete;
  TVODStreamLock& operator=(const TVODStreamLock&) = delete;

 private:
  TVODFileStream& FStream;
};

// The count read; short at the end of the file.
inline int32_t ReadAt(TVODFileStream& Stream, int64_t Offset, void* Buffer, int32_t Count) {
  TVODStreamLock Guard(Stream);
  Stream.Seek(Offset, orBeginning);
  return Stream.Read(Buffer, Count);
}

// A short write is a failure of the file layer, raised as one.
inline void WriteAt(TVODFileStream& Stream, int64_t Offset, const void* Buffer, int32_t Count) {
  TVODStreamLock Guard(Stream);
  Stream.Seek(Offset, orBeginning);
  if (Stream.Write(Buffer, Count) != Count)
    Stream.FileObject()->FileManager()->RaiseWriteError(Stream.FileName(), u"Short write");
}
