/*
 * Checks the frame format in memory, without opening a socket. A request of one manager writes a
 * frame, the test looks at the header fields by their offsets (signature at 0, aligned size at 16,
 * unaligned size at 20, compression value at 24, code at 28), and a copy goes into another
 * request's read stream to be checked and read back. Both directions use the same manager, so a
 * test switches LoggedIn, Encrypted or AdaptiveCompression between writing and reading to give the
 * reader other rules. The last test saves and loads a trace record in the same kind of stream.
 */
#include "engine/remote/comms.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/foundation/compression.h"
#include "engine/managers/base/engine_manager.h"
#include "engine/managers/base/function_codes.h"
#include "platform/rtl/text.h"

namespace {

// Copies the bytes instead of casting the pointer, which keeps clear of alignment and aliasing
// rules. The value is read in the machine's own byte order, which matches the header on a
// little-endian machine.
int32_t Int32At(const TVODMemoryStream& Stream, int32_t Offset) {
  int32_t Value;
  std::memcpy(&Value, Stream.Memory() + Offset, 4);
  return Value;
}

// Changes one field of a finished header, so that the reading side meets a value the test has
// chosen.
void SetInt32At(TVODMemoryStream& Stream, int32_t Offset, int32_t Value) {
  std::memcpy(Stream.Memory() + Offset, &Value, 4);
}

std::vector<uint8_t> Body(int32_t Count) {
  std::vector<uint8_t> Bytes(static_cast<size_t>(Count));
  // Compressible but not trivially so.
  for (int32_t i = 0; i < Count; ++i) Bytes[static_cast<size_t>(i)] = static_cast<uint8_t>((i * 7) % 13 + 'a');
  return Bytes;
}

// The manager is a plain TVODCommsManager, whose default DoError raises the message as an
// EVODCommsFrameError; that is what the tests of refused frames catch. It is declared after the
// settings and the compression manager because it points to both.
class CommsCodec : public ::testing::Test {
 protected:
  CommsCodec() : Settings(nullptr), Manager(nullptr, &Compression, &Settings) {}

  // Writes a frame with Code and Bytes at requested level R through a
  // request of the manager, as a sender would.
  std::unique_ptr<TVODCommsRequest> Write(TVODCommsManager& Sender, int32_t Code, const std::vector<uint8_t>& Bytes,
                                          int32_t R) {
    auto Request = Sender.GetNewRequest();
    Request->Compression = R;
    Request->StartWriting(Code);
    // An empty vector may have a null data pointer, so an empty body writes nothing at all.
    if (!Bytes.empty()) Request->WriteStream().Write(Bytes.data(), static_cast<int32_t>(Bytes.size()));
    Request->FinishWriting();
    return Request;
  }

  // Puts a sent frame into a request's read stream as Receive does (header
  // checked first), then starts reading it.
  std::unique_ptr<TVODCommsRequest> Deliver(const TVODCommsMemoryStream& Sent) {
    // Works on a copy, so the same sent frame can be delivered more than once.
    auto Request = Manager.GetNewRequest();
    TVODCommsMemoryStream& In = Request->ReadStream();
    In.Reset();
    In.SetSize(Sent.Size());
    std::memcpy(In.Memory(), Sent.Memory(), static_cast<size_t>(Sent.Size()));
    // Has to come before StartReading, which works from the sizes, the compression value and the
    // code that this call takes from the header.
    In.ReadHeader();
    Request->StartReading();
    return Request;
  }

  // Relies on StartReading having left the position at the body and the size at the body's true
  // end.
  std::vector<uint8_t> ReadBody(TVODCommsRequest& Request) {
    TVODCommsMemoryStream& In = Request.ReadStream();
    return std::vector<uint8_t>(In.Memory() + In.Position(), In.Memory() + In.Size());
  }

  TVODEngineManagerSettings Settings;
  TVODCompressionManager Compression;
  TVODCommsManager Manager;
};

// The stored value is the used level when it equals the requested one, else used + 10 x requested.
// At requested level 6, a 10-byte body goes uncompressed and stores 0 + 60 = 60, 500 bytes use
// level 1 and store 61, and 5000 bytes use level 6 and store plain 6. The bodies of 16 and 17
// bytes sit on either side of the step from no compression to level 1.
TEST_F(CommsCodec, FrameSizesAndCompressionValues) {
  struct Case {
    int32_t R;
    int32_t BodySize;
    int32_t StoredValue;
    int32_t UsedLevel;
  };
  const Case Cases[] = {
      {0, 0, 0, 0},    {3, 0, 30, 0},  {0, 1, 0, 0},     {6, 10, 60, 0},
      {6, 500, 61, 1}, {6, 5000, 6, 6}, {1, 10, 10, 0}, {6, 16, 60, 0}, {6, 17, 61, 1}, {6, 1025, 6, 6},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(testing::Message() << "R " << C.R << " body " << C.BodySize);
    const std::vector<uint8_t> Bytes = Body(C.BodySize);
    auto Request = Write(Manager, vod_function::ExecuteStatement, Bytes, C.R);
    const TVODCommsMemoryStream& Out = Request->WriteStream();
    EXPECT_EQ(Int32At(Out, 24), C.StoredValue);
    EXPECT_EQ(Int32At(Out, 28), vod_function::ExecuteStatement);
    const int32_t Unaligned = Int32At(Out, 20);
    EXPECT_EQ(Int32At(Out, 16), Out.Size());
    EXPECT_EQ(Out.Size() % 8, 0);
    // The padding is 0 to 7 bytes. An uncompressed body of 1 byte gives 33 unaligned and 40
    // aligned, and 33 is more than 32.
    EXPECT_GT(Unaligned, Out.Size() - 8);
    if (C.UsedLevel == 0) {
      EXPECT_EQ(Unaligned, 32 + C.BodySize);
    }
    // A very short body can grow under zlib because of its own header and checksum, so a gain is
    // expected from 500 bytes up.
    if (C.UsedLevel > 0 && C.BodySize >= 500) {
      EXPECT_LT(Unaligned, 32 + C.BodySize);
    }

    auto Reply = Deliver(Out);
    EXPECT_EQ(Reply->ReadStream().Size(), 32 + C.BodySize);
    EXPECT_EQ(ReadBody(*Reply), Bytes);
    // Handing both requests back lets later cases reuse them, so anything left over from an
    // earlier frame would spoil a later one.
    Manager.PutRequest(std::move(Request));
    Manager.PutRequest(std::move(Reply));
  }
}

// With no body the frame is just the header, already a multiple of 8, so both sizes are 32. One
// byte makes 33, which is padded to 40.
TEST_F(CommsCodec, EmptyAndOneByteFramesOnTheWire) {
  auto Empty = Write(Manager, vod_function::PingServer, {}, 0);
  ASSERT_EQ(Empty->WriteStream().Size(), 32);
  // The settings were given no signature of their own, so the first 16 bytes must be the digest of
  // the built-in text.
  TVODDigest Expected;
  Expected.SetAsString(kDefaultEngineSignature);
  EXPECT_EQ(0, std::memcmp(Empty->WriteStream().Memory(), Expected.AsBytes().data(), 16));
  EXPECT_EQ(Int32At(Empty->WriteStream(), 16), 32);
  EXPECT_EQ(Int32At(Empty->WriteStream(), 20), 32);

  auto One = Write(Manager, vod_function::PingServer, {0x5A}, 0);
  EXPECT_EQ(One->WriteStream().Size(), 40);
  EXPECT_EQ(Int32At(One->WriteStream(), 16), 40);
  EXPECT_EQ(Int32At(One->WriteStream(), 20), 33);
  auto Reply = Deliver(One->WriteStream());
  EXPECT_EQ(Reply->ReadStream().Size(), 33);
  EXPECT_EQ(Reply->ReadStream().Position(), 32);
  EXPECT_EQ(Reply->ReadStream().ReadByte(), 0x5A);
}

// Three log-in codes are enciphered even when the connection is not, and an ordinary code follows
// Encrypted. During the connect exchange nothing is enciphered, whatever the code or Encrypted
// says. The 40-byte body is five whole cipher blocks, so no padding gets into the comparison.
TEST_F(CommsCodec, LogInCodesAreEncipheredExceptDuringTheConnectExchange) {
  const std::vector<uint8_t> Bytes = Body(40);
  // What Blowfish-CBC from a zero block under the comms password's digest
  // makes of the body.
  TVODMemoryStream Cipher(1);
  Cipher.Write(Bytes.data(), 40);
  Cipher.InitEncryption(Settings.CommsEncryptionPasswordDigest());
  Cipher.SetPosition(0);
  Cipher.Encrypt(40);
  const std::vector<uint8_t> Enciphered(Cipher.Memory(), Cipher.Memory() + 40);

  struct Case {
    int32_t Code;
    bool Initializing;
    bool Encrypted;
    bool ExpectCipher;
  };
  const Case Cases[] = {
      {vod_function::LoginToSession, false, false, true},
      {kLoginCallbackCode, false, false, true},
      {vod_function::LoginCallbackResponse, false, false, true},
      {vod_function::ExecuteStatement, false, false, false},
      {vod_function::ExecuteStatement, false, true, true},
      {vod_function::LoginToSession, true, false, false},
      {vod_function::LoginToSession, true, true, false},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(testing::Message() << "code " << C.Code << " init " << C.Initializing << " enc " << C.Encrypted);
    Manager.InitializingConnection = C.Initializing;
    Manager.Encrypted = C.Encrypted;
    auto Request = Write(Manager, C.Code, Bytes, 0);
    const uint8_t* Wire = Request->WriteStream().Memory() + 32;
    EXPECT_EQ(std::vector<uint8_t>(Wire, Wire + 40), C.ExpectCipher ? Enciphered : Bytes);
    // The header stays readable either way.
    EXPECT_EQ(Int32At(Request->WriteStream(), 28), C.Code);
    // The reader decides from the code in the header and the manager's present flags whether to
    // decipher, so the flags must stay as they were for writing.
    auto Reply = Deliver(Request->WriteStream());
    EXPECT_EQ(ReadBody(*Reply), Bytes);
  }
}

// The body is compressed first and then enciphered, and reading undoes the two in reverse order.
TEST_F(CommsCodec, CompressedAndEncipheredBodyRoundTrips) {
  Manager.Encrypted = true;
  const std::vector<uint8_t> Bytes = Body(70000);
  auto Request = Write(Manager, vod_function::ExecuteStatement, Bytes, 9);
  EXPECT_EQ(Int32At(Request->WriteStream(), 24), 9);
  // Needed although the frame itself is small: the body inflates to 70000 bytes, more than the
  // 65536 allowed before log-in.
  Manager.LoggedIn = true;
  auto Reply = Deliver(Request->WriteStream());
  EXPECT_EQ(ReadBody(*Reply), Bytes);
}

// At first the receiver has the built-in signature and the sender a different one, which must be
// refused. Then the roles change: the receiver gets its own text and the sender uses the built-in
// one.
TEST_F(CommsCodec, SignatureFromAnotherTextIsRefusedButTheDefaultIsAccepted) {
  TVODEngineManagerSettings Other(nullptr);
  Other.SetSignature(u"SomebodyElse");
  TVODCompressionManager OtherCompression;
  TVODCommsManager Foreign(nullptr, &OtherCompression, &Other);
  auto Request = Write(Foreign, vod_function::PingServer, {}, 0);
  try {
    Deliver(Request->WriteStream());
    FAIL() << "accepted";
  } catch (const EVODCommsFrameError& E) {
    EXPECT_EQ(E.Message(), u"The stream signature received is invalid");
  }

  // A receiver with its own signature still takes the built-in one.
  Settings.SetSignature(u"OurOwn");
  TVODEngineManagerSettings Default(nullptr);
  TVODCommsManager Plain(nullptr, &OtherCompression, &Default);
  auto Accepted = Write(Plain, vod_function::PingServer, {}, 0);
  EXPECT_NO_THROW(Deliver(Accepted->WriteStream()));
}

// Each pair of sizes breaks a rule of the header check, with the limit before log-in lowered to
// 4096. ReadHeader needs just the 32 header bytes, so no body is supplied.
TEST_F(CommsCodec, InconsistentOrOversizedHeadersAreRefused) {
  Manager.MaximumLoginFrameSize = 4096;
  struct Case {
    int32_t Aligned;
    int32_t Unaligned;
  };
  const Case Cases[] = {
      {16, 16},           // shorter than a header
      {-8, 32},           // negative
      {2147483616, 2147483616},  // at the absolute limit
      {4104, 4100},       // above the limit before log-in
      {36, 33},           // not whole blocks
      {48, 40},           // more than 7 bytes of padding
      {40, 41},           // unaligned beyond aligned
      {40, 31},           // unaligned shorter than a header
  };
  auto Request = Write(Manager, vod_function::PingServer, {}, 0);
  for (const Case& C : Cases) {
    SCOPED_TRACE(testing::Message() << C.Aligned << "/" << C.Unaligned);
    TVODCommsMemoryStream Header(&Manager);
    Header.SetSize(32);
    // Starting from a genuine header keeps the signature, compression value and code valid, so the
    // sizes are the one thing left to refuse.
    std::memcpy(Header.Memory(), Request->WriteStream().Memory(), 32);
    SetInt32At(Header, 16, C.Aligned);
    SetInt32At(Header, 20, C.Unaligned);
    try {
      Header.ReadHeader();
      FAIL() << "accepted";
    } catch (const EVODCommsFrameError& E) {
      EXPECT_EQ(E.Message(), u"The stream size received is invalid");
    }
    // The announced size must not have made the stream grow beyond its first block.
    EXPECT_LE(Header.Capacity(), 8192);
  }
  // The same 4104-byte frame is fine once logged in.
  Manager.LoggedIn = true;
  TVODCommsMemoryStream Header(&Manager);
  Header.SetSize(32);
  std::memcpy(Header.Memory(), Request->WriteStream().Memory(), 32);
  SetInt32At(Header, 16, 4104);
  SetInt32At(Header, 20, 4100);
  EXPECT_NO_THROW(Header.ReadHeader());
}

TEST_F(CommsCodec, DecompressedBodyIsBoundedByTheFrameLimit) {
  // 1 MB of zeros compresses to about a kilobyte: a small frame that would
  // inflate far past what a connection that has not logged in may send.
  const std::vector<uint8_t> Bytes(1 << 20, 0);
  Manager.LoggedIn = true;
  auto Request = Write(Manager, vod_function::ExecuteStatement, Bytes, 9);
  // The frame fits easily within the 65536 bytes allowed before log-in, so its header passes and
  // the refusal has to come from the size of the inflated body.
  ASSERT_LT(Request->WriteStream().Size(), 8192);
  Manager.LoggedIn = false;
  try {
    Deliver(Request->WriteStream());
    FAIL() << "inflated";
  } catch (const Exception& E) {
    // Looks for one word, which leaves the rest of the message free to change.
    EXPECT_NE(std::u16string(E.Message()).find(u"limit"), std::u16string::npos) << ToUtf8(E.Message());
  }
}

// The stored 61 means level 1 used and level 6 requested. The reply takes over 6, not 1, because
// the low level came from the size of this one body and an answer may be larger.
TEST_F(CommsCodec, AdaptiveCompressionAnswersAtThePeersRequestedLevel) {
  Manager.AdaptiveCompression = true;
  auto Request = Write(Manager, vod_function::ExecuteStatement, Body(500), 6);
  ASSERT_EQ(Int32At(Request->WriteStream(), 24), 61);
  auto Reply = Deliver(Request->WriteStream());
  EXPECT_EQ(Reply->Compression, 6);
  Manager.AdaptiveCompression = false;
  Reply->Compression = 0;
  auto Again = Deliver(Request->WriteStream());
  EXPECT_EQ(Again->Compression, 0);

  // A requested level outside 0 to 9 comes from no sound peer: the frame
  // is refused, not answered at some other level.
  Manager.AdaptiveCompression = true;
  // 101 reads back as used level 1 and requested level 10, one above the highest; -3 is below the
  // lowest.
  for (int32_t Value : {101, -3}) {
    SCOPED_TRACE(Value);
    auto Odd = Write(Manager, vod_function::ExecuteStatement, Body(10), 0);
    SetInt32At(Odd->WriteStream(), 24, Value);
    try {
      Deliver(Odd->WriteStream());
      FAIL() << "accepted";
    } catch (const EVODCommsFrameError& E) {
      EXPECT_EQ(E.Message(), u"Invalid compression level");
    }
  }
}

TEST(CommsTrace, SavesAndLoadsEveryField) {
  TVODCommsTrace Trace;
  Trace.DateTime = 0x0102030405060708LL;
  Trace.ElapsedTime = 17;
  Trace.Compression = 61;
  Trace.FunctionCode = vod_function::ExecuteStatement;
  Trace.ResultCode = -1;
  Trace.Size = 4096;
  Trace.Info = u"SELECT 1";
  TVODMemoryStream Stream(1);
  Trace.Save(Stream);
  // 8 + 5 x 4 + a counted UTF-16 string.
  EXPECT_EQ(Stream.Size(), 8 + 20 + 4 + 16);
  // Save leaves the position at the end, and Load reads from the current position.
  Stream.SetPosition(0);
  TVODCommsTrace Loaded;
  Loaded.Load(Stream);
  EXPECT_TRUE(Loaded.Compare(Trace));
  // Checked separately because Compare leaves Info out, as the next lines show: a changed Info
  // still compares equal, while a changed Size does not.
  EXPECT_EQ(Loaded.Info, u"SELECT 1");
  Loaded.Info = u"other";
  EXPECT_TRUE(Loaded.Compare(Trace));
  Loaded.Size = 1;
  EXPECT_FALSE(Loaded.Compare(Trace));
}

}  // namespace
