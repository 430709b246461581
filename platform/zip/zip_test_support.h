#pragma once

// Archives no writer makes, for the tests of what reads them: laid out or
// patched by hand from the zip format's field lists.

#include <cstdint>
#include <stdexcept>
#include <string>

namespace zip_test {

inline void Put16(std::string& Out, uint16_t V) {
  Out += static_cast<char>(V & 0xff);
  Out += static_cast<char>(V >> 8);
}
inline void Put32(std::string& Out, uint32_t V) {
  Put16(Out, static_cast<uint16_t>(V & 0xffff));
  Put16(Out, static_cast<uint16_t>(V >> 16));
}
inline void Put64(std::string& Out, uint64_t V) {
  Put32(Out, static_cast<uint32_t>(V & 0xffffffff));
  Put32(Out, static_cast<uint32_t>(V >> 32));
}
inline uint32_t Get16(const std::string& In, size_t At) {
  return static_cast<uint32_t>(static_cast<unsigned char>(In.at(At))) |
         static_cast<uint32_t>(static_cast<unsigned char>(In.at(At + 1))) << 8;
}

// One stored entry of five bytes whose zip64 sizes declare Declared bytes.
inline std::string LyingArchive(const std::string& Name, uint64_t Declared) {
  const std::string Data = "hello";
  std::string Extra;
  Put16(Extra, 0x0001);
  Put16(Extra, 16);
  Put64(Extra, Declared);
  Put64(Extra, Data.size());
  std::string Out;
  Put32(Out, 0x04034b50);
  for (uint16_t V : {45, 0, 0, 0, 0x21}) Put16(Out, V);
  for (uint32_t V : {0u, 0xffffffffu, 0xffffffffu}) Put32(Out, V);
  Put16(Out, static_cast<uint16_t>(Name.size()));
  Put16(Out, static_cast<uint16_t>(Extra.size()));
  Out += Name + Extra + Data;
  const uint32_t Directory = static_cast<uint32_t>(Out.size());
  Put32(Out, 0x02014b50);
  for (uint16_t V : {0x032d, 45, 0, 0, 0, 0x21}) Put16(Out, V);
  for (uint32_t V : {0u, 0xffffffffu, 0xffffffffu}) Put32(Out, V);
  Put16(Out, static_cast<uint16_t>(Name.size()));
  Put16(Out, static_cast<uint16_t>(Extra.size()));
  for (uint16_t V : {0, 0, 0}) Put16(Out, V);
  Put32(Out, 0);
  Put32(Out, 0);
  Out += Name + Extra;
  const uint32_t DirectorySize = static_cast<uint32_t>(Out.size()) - Directory;
  Put32(Out, 0x06054b50);
  for (uint16_t V : {0, 0, 1, 1}) Put16(Out, V);
  Put32(Out, DirectorySize);
  Put32(Out, Directory);
  Put16(Out, 0);
  return Out;
}

// Gives an entry another name of the same length, in its local header and
// in the directory alike.
inline std::string Renamed(std::string Archive, const std::string& From, const std::string& To) {
  if (From.size() != To.size()) throw std::invalid_argument("names of one length only");
  int Found = 0;
  for (size_t At = Archive.find(From); At != std::string::npos; At = Archive.find(From, At + 1)) {
    Archive.replace(At, From.size(), To);
    ++Found;
  }
  if (Found != 2) throw std::invalid_argument("the name is not there twice");
  return Archive;
}

// Marks an entry in the directory as a Unix symbolic link.
inline std::string AsLink(std::string Archive, const std::string& Name) {
  const size_t At = Archive.rfind(Name);  // the directory comes last
  const size_t Header = At - 46;
  if (Archive.compare(Header, 4, "PK\x01\x02") != 0) throw std::invalid_argument("no directory entry");
  Archive[Header + 5] = 3;  // made on Unix
  const uint32_t Mode = 0120777;
  Archive[Header + 38] = 0;
  Archive[Header + 39] = 0;
  Archive[Header + 40] = static_cast<char>(Mode & 0xff);
  Archive[Header + 41] = static_cast<char>(Mode >> 8);
  return Archive;
}

inline uint32_t Get32(const std::string& In, size_t At) { return Get16(In, At) | Get16(In, At + 2) << 16; }

// Flips a byte Past bytes into an entry's data.
inline std::string Flipped(std::string Archive, const std::string& Name, size_t Past) {
  const size_t At = Archive.find(Name);  // the local header comes first
  const size_t Header = At - 30;
  if (Archive.compare(Header, 4, "PK\x03\x04") != 0) throw std::invalid_argument("no local header");
  Archive.at(At + Name.size() + Get16(Archive, Header + 28) + Past) ^= 0x5a;
  return Archive;
}

// Flips a byte Back bytes before the end of an entry's stored data: in an
// AES entry that is its authentication code, so the data decrypts and
// inflates and only the check fails.
inline std::string FlippedFromEnd(std::string Archive, const std::string& Name, size_t Back) {
  const size_t At = Archive.find(Name);
  const size_t Header = At - 30;
  if (Archive.compare(Header, 4, "PK\x03\x04") != 0) throw std::invalid_argument("no local header");
  const size_t Data = At + Name.size() + Get16(Archive, Header + 28);
  Archive.at(Data + Get32(Archive, Header + 18) - Back) ^= 0x5a;
  return Archive;
}

}  // namespace zip_test
