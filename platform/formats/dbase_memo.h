#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

// The memo file of a dBase or FoxPro table: the long texts of its memo
// fields live there in blocks, and a record holds only the number of the
// block where its text starts.
//
//   dBase III ".dbt": 512-byte blocks; a text runs from the start of its
//     block to the first end-of-file mark (0x1A).
//   dBase IV ".dbt": the block size is in the header (bytes 20-21, little
//     endian; 512 when zero); a block starts with FF FF 08 00 and the
//     little-endian length of text and this 8-byte header together.
//   FoxPro ".fpt": big-endian header with the block size at bytes 6-7; a
//     block starts with the big-endian type (1 text, 0 picture, 2 object)
//     and the big-endian length of what follows.
//
// Block 0 is the header in every kind, so it stands for "no memo". The file
// is outside input: every block number and length is checked against the
// bytes really there, a text is bounded before it is copied, and any damage
// raises EImportError ("strEInvalidMemoFile").

enum class TDbaseMemoKind : uint8_t { Dbase, FoxPro };

class TDbaseMemoFile {
 public:
  // Bytes: the whole memo file (already bounded by the caller). Name is the
  // file's name for messages.
  TDbaseMemoFile(QByteArray bytes, TDbaseMemoKind kind, QString name);

  // The memo file beside a table: the table's name with ".dbt" (dBase) or
  // ".fpt" (FoxPro), matched without regard to case when the exact name is
  // absent; empty when there is none.
  static QString FileBeside(const QString& tableFile, TDbaseMemoKind kind);

  struct TMemo {
    bool Text = true;  // false: a picture or object, not text
    QByteArray Bytes;
  };
  // The memo that starts at block; nothing (Text, no bytes) for block 0.
  // EImportError ("strEInvalidMemoFile") when the block lies outside the
  // file, its length runs past the file's end, or it is longer than
  // maxBytes.
  TMemo Read(uint32_t block, int64_t maxBytes) const;

  int BlockSize() const { return blockSize_; }

 private:
  [[noreturn]] void Damaged(const QString& why) const;

  QByteArray bytes_;
  TDbaseMemoKind kind_;
  QString name_;
  int blockSize_ = 512;
};
