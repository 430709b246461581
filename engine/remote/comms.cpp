/*
 * Packs, sends, receives and unpacks framed messages over a socket: a fixed header of signature,
 * sizes, compression and code, then a body. For sending, StartWriting reserves the header, the
 * body is written behind it, FinishWriting compresses, pads and encrypts, and Send pushes the
 * bytes out. Receive collects one frame and checks its header, and StartReading then decrypts and
 * inflates the body. Requests are pooled by the manager, whose login state, encryption flags and
 * frame limits steer both directions. A malformed frame drops the connection before the error is
 * raised.
 */
#include "engine/remote/comms.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "engine/foundation/compression.h"
#include "engine/foundation/date_time.h"
#include "engine/foundation/dropped_errors.h"
#include "engine/foundation/locales.h"
#include "engine/managers/base/engine_manager.h"
#include "engine/managers/base/function_codes.h"
#include "engine/remote/sockets.h"

namespace {

constexpr char16_t kSignatureNotReceived[] = u"The stream signature was not received";
constexpr char16_t kSignatureInvalid[] = u"The stream signature received is invalid";
constexpr char16_t kSizeInvalid[] = u"The stream size received is invalid";
constexpr char16_t kSendError[] = u"There was an error while sending the stream";
constexpr char16_t kReceiveError[] = u"There was an error while receiving the stream";
constexpr char16_t kCompressionInvalid[] = u"Invalid compression level";

// Builds the value from the highest byte down, so the bytes are taken as little-endian whatever
// the host order: 01 02 00 00 gives 513. The caller must make sure that Offset + 3 lies inside the
// memory.
int32_t ReadInt32At(const uint8_t* Memory, int32_t Offset) {
  uint32_t Value = 0;
  for (int i = 3; i >= 0; --i) Value = (Value << 8) | Memory[Offset + i];
  return static_cast<int32_t>(Value);
}

}  // namespace

// Packs two levels into one header field. Equal levels are stored as they are, so 6 and 6 give 6.
// Otherwise the requested level becomes the tens digit: requested 6 but used 1 gives 61, and used
// 0 gives 60.
int32_t CommsCompressionValue(int32_t Requested, int32_t Used) {
  return Used == Requested ? Used : Used + 10 * Requested;
}

// Bodies of up to 16 bytes go out uncompressed, those of up to 1024 bytes use level 1, and only
// larger ones get the requested level.
int32_t CommsUsedCompression(int32_t Requested, int32_t BodySize) {
  if (Requested <= 0 || BodySize <= 16) return 0;
  if (BodySize <= 1024) return 1;
  return Requested;
}

// Undoes CommsCompressionValue: 61 gives requested 6 and used 1, while a plain 6 gives 6 for both.
// The split works only for levels of one digit.
int32_t CommsRequestedCompression(int32_t Value) { return Value < 10 ? Value : Value / 10; }
int32_t CommsUsedCompressionOf(int32_t Value) { return Value < 10 ? Value : Value % 10; }

// --- TVODCommsMemoryStream ----------------------------------------------------

TVODCommsMemoryStream::TVODCommsMemoryStream(TVODCommsManager* CommsManagerToUse)
    : TVODMemoryStream(CommsManagerToUse->EngineManagerSettings()->CharacterSet()), FCommsManager(CommsManagerToUse) {
  SetBlockSize(kCommsBlockSize);
  const TVODEngineManagerSettings& Settings = *FCommsManager->EngineManagerSettings();
  Signature.Assign(Settings.SignatureDigest());
  InitEncryption(Settings.CommsEncryptionPasswordDigest());
}

// Shrinking is allowed just long enough to bring the buffer back to one block, so a pooled request
// does not hold on to the memory of a large frame. Code and Compression are cleared too, so
// callers must set them after this call.
void TVODCommsMemoryStream::Reset() {
  SetShrinkAllowed(true);
  SetSize(0);
  SetCapacity(kCommsBlockSize);
  SetShrinkAllowed(false);
  AlignedSize = 0;
  UnalignedSize = 0;
  Compression = 0;
  Code = 0;
}

// Writes the signature from the manager's settings, not the Signature member, which LoadSignature
// overwrites with the one that arrived. Leaves the position just behind it, where WriteHeader goes
// on.
void TVODCommsMemoryStream::SaveSignature() {
  SetPosition(0);
  FCommsManager->EngineManagerSettings()->SignatureDigest().Save(*this);
}

void TVODCommsMemoryStream::LoadSignature() {
  SetPosition(0);
  Signature.Load(*this);
}

// The header stays in clear because the receiver needs its sizes and code before it can decrypt.
// WriteHeader must run first, so that the padding is in place and gets encrypted with the body.
void TVODCommsMemoryStream::EncryptBody() {
  SetPosition(kCommsHeaderSize);
  Encrypt(Size() - kCommsHeaderSize);
}

void TVODCommsMemoryStream::DecryptBody() {
  SetPosition(kCommsHeaderSize);
  Decrypt(Size() - kCommsHeaderSize);
}

void TVODCommsMemoryStream::Assign(const TVODCommsMemoryStream& StreamToAssign) {
  // Sized first so that the copy below has room; an empty source skips the copy altogether.
  SetSize(StreamToAssign.Size());
  if (StreamToAssign.Size() > 0) std::memcpy(Memory(), StreamToAssign.Memory(), static_cast<size_t>(StreamToAssign.Size()));
  SetPosition(StreamToAssign.Position());
  Signature.Assign(StreamToAssign.Signature);
  AlignedSize = StreamToAssign.AlignedSize;
  UnalignedSize = StreamToAssign.UnalignedSize;
  Compression = StreamToAssign.Compression;
  Code = StreamToAssign.Code;
}

// Pads the frame to a multiple of 8 and fills in the reserved header. A frame of 45 bytes gets an
// AlignedSize of 48 and keeps 45 as its UnalignedSize, which tells the receiver how much padding
// to cut.
void TVODCommsMemoryStream::WriteHeader() {
  UnalignedSize = Size();
  AlignedSize = (UnalignedSize + 7) / 8 * 8;
  SetSize(AlignedSize);
  // The padding carries nothing; zeros keep frames reproducible.
  if (AlignedSize > UnalignedSize)
    std::memset(Memory() + UnalignedSize, 0, static_cast<size_t>(AlignedSize - UnalignedSize));
  SaveSignature();
  // The order of these four integers is fixed by ReadHeader, which looks for them at offsets 16,
  // 20, 24 and 28.
  WriteInteger(AlignedSize);
  WriteInteger(UnalignedSize);
  WriteInteger(Compression);
  WriteInteger(Code);
}

// Needs the whole header in the stream. The signature is checked first, and the size fields are
// stored only after they pass, so a refused header leaves the earlier sizes in place. On success
// the position is at the start of the body.
void TVODCommsMemoryStream::ReadHeader() {
  if (Size() < kCommsHeaderSize) throw EVODCommsFrameError(kSignatureNotReceived);
  LoadSignature();
  if (!FCommsManager->EngineManagerSettings()->ValidateSignature(Signature))
    throw EVODCommsFrameError(kSignatureInvalid);
  const int32_t Aligned = ReadInt32At(Memory(), 16);
  const int32_t Unaligned = ReadInt32At(Memory(), 20);
  // Checked before anything is sized from them: a frame within the limit,
  // whole blocks of 8, and padding of at most 7 bytes.
  const int32_t Limit = FCommsManager->CurrentFrameLimit();
  // With Aligned at 48, Unaligned may be 41 to 48; 40 is refused because a frame that short would
  // have been padded to 40 only.
  if (Aligned < kCommsHeaderSize || Aligned >= kCommsAbsoluteFrameLimit || Aligned > Limit || Aligned % 8 != 0 ||
      Unaligned < kCommsHeaderSize || Unaligned > Aligned || Unaligned <= Aligned - 8)
    throw EVODCommsFrameError(kSizeInvalid);
  AlignedSize = Aligned;
  UnalignedSize = Unaligned;
  Compression = ReadInt32At(Memory(), 24);
  Code = ReadInt32At(Memory(), 28);
  SetPosition(kCommsHeaderSize);
}

// --- TVODCommsRequest ----------------------------------------------------------

TVODCommsRequest::TVODCommsRequest(TVODCommsManager* CommsManagerToUse)
    : FCommsManager(CommsManagerToUse),
      FWriteStream(CommsManagerToUse),
      FReadStream(CommsManagerToUse),
      FCompressStream(CommsManagerToUse->EngineManagerSettings()->CharacterSet()) {
  FCompressStream.SetBlockSize(kCommsBlockSize);
}

// Begins a new outgoing message. The zeroed header only holds the place, so that the body can be
// written directly behind it; WriteHeader fills it in once the final sizes are known.
void TVODCommsRequest::StartWriting(int32_t NewCode) {
  State = 0;
  FWriteStream.Reset();
  FWriteStream.SetSize(kCommsHeaderSize);
  std::memset(FWriteStream.Memory(), 0, kCommsHeaderSize);
  FWriteStream.AlignedSize = kCommsHeaderSize;
  FWriteStream.UnalignedSize = kCommsHeaderSize;
  FWriteStream.Code = NewCode;
  FWriteStream.SetPosition(kCommsHeaderSize);
}

// Turns the written body into a frame ready for Send. The order matters: compression changes the
// size, the header and padding depend on that size, and encryption has to cover the padded body.
// Call it once for each StartWriting, as a second call would process the finished frame again.
void TVODCommsRequest::FinishWriting() {
  TVODCommsMemoryStream& Stream = FWriteStream;
  const int32_t Requested = Compression;
  const int32_t Used = CommsUsedCompression(Requested, Stream.GetBodySize());
  Stream.Compression = CommsCompressionValue(Requested, Used);
  if (Used > 0) {
    // Empties the work stream when the scope ends, also when Compress throws. StartReading uses
    // the same stream, so nothing may be left in it.
    struct EmptyWork {
      TVODMemoryStream& Work;
      ~EmptyWork() {
        Work.SetShrinkAllowed(true);
        Work.SetSize(0);
        Work.SetCapacity(kCommsBlockSize);
        Work.SetShrinkAllowed(false);
      }
    } Guard{FCompressStream};
    FCompressStream.SetSize(0);
    FCompressStream.SetCapacity(Stream.Size());
    TVODCompressionManager& Compressor = *FCommsManager->CompressionManager();
    Compressor.SetCompressionLevel(Used);
    Stream.SetPosition(kCommsHeaderSize);
    Compressor.Compress(Stream, FCompressStream);
    // The compressed bytes replace the body in place, and the stream takes their size before they
    // are copied in.
    Stream.SetSize(kCommsHeaderSize + FCompressStream.Size());
    std::memcpy(Stream.Memory() + kCommsHeaderSize, FCompressStream.Memory(), static_cast<size_t>(FCompressStream.Size()));
  }
  Stream.WriteHeader();
  if (FCommsManager->EncryptionApplies(Stream.Code)) Stream.EncryptBody();
  Stream.SetPosition(Stream.Size());
}

// Undoes FinishWriting in reverse: decrypt, cut the padding, inflate. It runs once for each
// received frame, since afterwards the stream holds the plain body while AlignedSize and
// UnalignedSize still describe the frame as it arrived.
void TVODCommsRequest::StartReading() {
  State = 1;
  TVODCommsMemoryStream& Stream = FReadStream;
  // Receive has checked the header against this stream's contents; a frame
  // handed over some other way is checked here before it is trusted.
  if (Stream.Size() != Stream.AlignedSize || Stream.UnalignedSize > Stream.AlignedSize ||
      Stream.UnalignedSize < kCommsHeaderSize || Stream.AlignedSize % 8 != 0)
    FCommsManager->FrameFailure(kSizeInvalid);
  if (FCommsManager->EncryptionApplies(Stream.Code)) Stream.DecryptBody();
  // The padding was encrypted together with the body, so it can be cut only after decryption.
  Stream.SetSize(Stream.UnalignedSize);
  if (FCommsManager->AdaptiveCompression) {
    // A sound peer asks for a level from 0 to 9; the answer goes out at the
    // level asked for, so any other is refused here rather than guessed.
    const int32_t Requested = CommsRequestedCompression(Stream.Compression);
    // A field of 61 asks for level 6 and passes; 100 would mean level 10 and is refused. The
    // accepted level is kept in the request, where FinishWriting picks it up for the reply.
    if (Requested < 0 || Requested > 9) FCommsManager->FrameFailure(kCompressionInvalid);
    Compression = Requested;
  }
  if (CommsUsedCompressionOf(Stream.Compression) != 0) {
    // The message is held back so that the work stream is emptied before FrameFailure throws.
    std::u16string Failure;
    FCompressStream.SetSize(0);
    try {
      Stream.SetPosition(kCommsHeaderSize);
      // The inflated body is bounded by the same limit as the frame.
      FCommsManager->CompressionManager()->Decompress(Stream, FCompressStream,
                                                      FCommsManager->CurrentFrameLimit() - kCommsHeaderSize);
      Stream.SetSize(kCommsHeaderSize + FCompressStream.Size());
      std::memcpy(Stream.Memory() + kCommsHeaderSize, FCompressStream.Memory(),
                  static_cast<size_t>(FCompressStream.Size()));
    } catch (const Exception& E) {
      Failure = E.Message();
    }
    FCompressStream.SetShrinkAllowed(true);
    FCompressStream.SetSize(0);
    FCompressStream.SetCapacity(kCommsBlockSize);
    FCompressStream.SetShrinkAllowed(false);
    if (!Failure.empty()) FCommsManager->FrameFailure(Failure);
  }
  Stream.SetPosition(kCommsHeaderSize);
}

// --- progress and trace ---------------------------------------------------------

uint32_t TVODCommsProgress::GetTickCount() {
  if (FCommsManager->Environment() != nullptr) return FCommsManager->Environment()->TickCount();
  // Without an environment the steady clock is used, which changes to the system time do not
  // disturb. Cut to 32 bits, the count wraps after about 49.7 days.
  return static_cast<uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

// Passes on the figures that UpdateProgress stored in CommsInfo just before.
bool TVODCommsSendProgress::DoProgress() {
  FCommsManager->DoSendProgress(CommsInfo().NumBytes, CommsInfo().PercentDone);
  return true;
}

bool TVODCommsReceiveProgress::DoProgress() {
  FCommsManager->DoReceiveProgress(CommsInfo().NumBytes, CommsInfo().PercentDone);
  return true;
}

std::u16string TVODCommsTrace::FunctionName() const { return LogFunctionName(FunctionCode); }

// Load reads the fields back in exactly this order, so the two must change together.
void TVODCommsTrace::Save(TVODMemoryStream& Stream) const {
  Stream.WriteLargeInt(DateTime);
  Stream.WriteInteger(ElapsedTime);
  Stream.WriteInteger(Compression);
  Stream.WriteInteger(FunctionCode);
  Stream.WriteInteger(ResultCode);
  Stream.WriteInteger(Size);
  Stream.WriteString(Info);
}

void TVODCommsTrace::Load(TVODMemoryStream& Stream) {
  DateTime = Stream.ReadLargeInt();
  ElapsedTime = Stream.ReadInteger();
  Compression = Stream.ReadInteger();
  FunctionCode = Stream.ReadInteger();
  ResultCode = Stream.ReadInteger();
  Size = Stream.ReadInteger();
  Stream.ReadString(Info);
}

// Info takes no part, so two traces that differ only in that text compare as equal.
bool TVODCommsTrace::Compare(const TVODCommsTrace& Other) const {
  return DateTime == Other.DateTime && ElapsedTime == Other.ElapsedTime && Compression == Other.Compression &&
         FunctionCode == Other.FunctionCode && ResultCode == Other.ResultCode && Size == Other.Size;
}

// --- TVODCommsManager -------------------------------------------------------------

TVODCommsManager::TVODCommsManager(TVODEnvironment* EnvironmentToUse, TVODCompressionManager* CompressionManagerToUse,
                                   TVODEngineManagerSettings* EngineManagerSettingsToUse)
    : FEnvironment(EnvironmentToUse),
      FCompressionManager(CompressionManagerToUse),
      FEngineManagerSettings(EngineManagerSettingsToUse),
      FSendProgress(this),
      FReceiveProgress(this) {}

TVODCommsManager::~TVODCommsManager() = default;

// Until login the smaller of the two limits holds, so a peer that has not logged in cannot
// announce a frame above the login limit. The clamp leaves room for at least a header and stays
// below the absolute limit, which ReadHeader refuses.
int32_t TVODCommsManager::CurrentFrameLimit() const {
  const int32_t Limit = LoggedIn ? MaximumFrameSize : std::min(MaximumFrameSize, MaximumLoginFrameSize);
  return std::clamp(Limit, kCommsHeaderSize, kCommsAbsoluteFrameLimit - 1);
}

void TVODCommsManager::Open(TVODSocketWrapper* SocketWrapperToUse) {
  // A second Open is ignored and the first socket stays in use until Close.
  if (FOpened) return;
  FSocketWrapper = SocketWrapperToUse;
  FOpened = true;
}

void TVODCommsManager::Close() {
  if (!FOpened) return;
  FOpened = false;
  // Only the pointer is dropped; the socket is neither disconnected nor deleted here.
  FSocketWrapper = nullptr;
}

std::unique_ptr<TVODCommsRequest> TVODCommsManager::GetNewRequest() {
  std::unique_ptr<TVODCommsRequest> Request = FRequestStack.Pop();
  if (!Request) Request = std::make_unique<TVODCommsRequest>(this);
  // Set again on each use, because StartReading may have changed the level of a pooled request to
  // suit a peer.
  Request->Compression = Compression;
  return Request;
}

void TVODCommsManager::PutRequest(std::unique_ptr<TVODCommsRequest> Request) {
  if (Request) FRequestStack.Push(std::move(Request));
}

// Login messages are encrypted even when Encrypted is off, and nothing is while the connection is
// being initialized. FinishWriting and StartReading both decide by this rule from the code in the
// header, so both ends must agree on it.
bool TVODCommsManager::EncryptionApplies(int32_t Code) const {
  return !InitializingConnection && (Encrypted || Code == vod_function::LoginToSession || Code == kLoginCallbackCode ||
                                     Code == vod_function::LoginCallbackResponse);
}

void TVODCommsManager::DoError(const std::u16string& Message) { throw EVODCommsFrameError(Message); }

void TVODCommsManager::RaiseError(const std::u16string& Message) {
  DoError(Message);
  // Callers rely on this function not returning, so it throws here should DoError come back.
  throw EVODCommsFrameError(Message);
}

// For errors after which the position in the byte stream can no longer be relied on: the
// connection is dropped, then the message is raised. It does not return.
void TVODCommsManager::FrameFailure(const std::u16string& Message) {
  if (FSocketWrapper != nullptr) {
    try {
      FSocketWrapper->Disconnect();
    } catch (...) {
      // The frame's failure is raised below and is the one to report; the
      // connection is gone either way.
      NoteDroppedError("TVODCommsManager::FrameFailure");
    }
  }
  RaiseError(Message);
}

void TVODCommsManager::UpdateProgress(TVODCommsProgress& Progress, int32_t Position, int32_t Size) {
  Progress.CommsInfo().NumBytes = Position;
  // Multiplied in 64 bits, since 30,000,000 bytes times 100 no longer fits in 32. An empty
  // transfer counts as 100 percent.
  Progress.CommsInfo().PercentDone =
      Size > 0 ? static_cast<int32_t>(static_cast<int64_t>(Position) * 100 / Size) : 100;
  Progress.CheckInterval();
}

// Sends the write stream from its start, in chunks, and needs FinishWriting to have run.
// SendStream moves the position, which drives both the loop and the test for completeness. A
// closed manager returns without sending or raising anything.
void TVODCommsManager::Send(TVODCommsRequest& Request) {
  if (!FOpened) return;
  TVODCommsMemoryStream& Stream = Request.WriteStream();
  std::u16string Failure;
  FSendProgress.Start();
  Stream.SetPosition(0);
  try {
    while (FOpened && FSocketWrapper != nullptr && FSocketWrapper->Connected() && Stream.Position() < Stream.Size()) {
      const int32_t Sent = FSocketWrapper->SendStream(Stream, std::min(kCommsChunkSize, Stream.Available()));
      // Nothing sent ends the loop; the position then falls short of the size and the send error
      // is raised below.
      if (Sent <= 0) break;
      UpdateProgress(FSendProgress, Stream.Position(), Stream.Size());
    }
  } catch (const EVODSocketException& E) {
    Failure = E.Message();
  }
  const bool Complete = Stream.Position() == Stream.Size();
  // The progress is finished before an error is raised, so SendTime is set for failed sends as
  // well.
  FSendProgress.Finish();
  Request.SendTime = FSendProgress.TotalTime();
  FSendProgress.CommsInfo().NumBytes = Stream.Size();
  if (!Failure.empty()) RaiseError(Failure);
  if (!Complete) RaiseError(kSendError);
}

// Waits in rounds of Timeout, and after each empty round DoTimeout may clear StayConnected to give
// up. False means that the owner gave up, the manager was closed or the connection was lost.
bool TVODCommsManager::WaitForData(bool& StayConnected) {
  // The cap keeps the product within 32 bits: 2,000,000 gives 2,000,000,000, while 3,000,000 times
  // 1000 would overflow. Zero or less means no waiting.
  const int32_t Wait = Timeout <= 0 ? 0 : (Timeout > 2000000 ? 2000000000 : Timeout * 1000);
  while (FOpened && StayConnected && FSocketWrapper != nullptr && FSocketWrapper->Connected()) {
    if (FSocketWrapper->WaitForData(Wait)) return true;
    DoTimeout(StayConnected);
  }
  return false;
}

// Reads one frame, header first, into the read stream without decrypting or inflating it. Errors
// are gathered in Failure and raised at the end, after the progress is finished. FrameBroken marks
// those that must also drop the connection; a socket exception is raised without that step.
bool TVODCommsManager::ReceiveFrame(TVODCommsRequest& Request, bool& StayConnected) {
  TVODCommsMemoryStream& Stream = Request.ReadStream();
  std::u16string Failure;
  bool FrameBroken = false;
  FReceiveProgress.Start();
  Request.ReceiveTime = 0;
  try {
    Stream.Reset();
    Stream.SetSize(kCommsHeaderSize);
    Stream.SetPosition(0);
    // The header may arrive in pieces like any other bytes of the stream.
    while (Stream.Position() < kCommsHeaderSize) {
      // The first read needs no wait, because Receive calls this only once data has been reported.
      if (Stream.Position() > 0 && !WaitForData(StayConnected)) break;
      if (FSocketWrapper->ReceiveStream(Stream, kCommsHeaderSize - Stream.Position()) <= 0) break;
    }
    if (!StayConnected) {
      // The owner gave up waiting in the middle of a header.
    } else if (Stream.Position() < kCommsHeaderSize) {
      FrameBroken = true;
      Failure = kSignatureNotReceived;
    } else {
      try {
        Stream.ReadHeader();
      } catch (const EVODCommsFrameError& E) {
        FrameBroken = true;
        Failure = E.Message();
      }
      // Total includes the header, and ReadHeader has left the position right behind it, so the
      // loop fetches just the body. After a refused header the loop is skipped through Failure.
      const int32_t Total = Stream.AlignedSize;
      // The frame grows with what has arrived, never ahead of it by more
      // than one chunk, whatever its header announced.
      while (Failure.empty() && FOpened && FSocketWrapper->Connected() && StayConnected && Stream.Position() < Total) {
        if (!WaitForData(StayConnected)) break;
        const int32_t Position = Stream.Position();
        const int32_t Chunk = std::min(kCommsChunkSize, Total - Position);
        // Capacity at least doubles to save repeated copying, but stops at Total. With a Total of
        // 1,000,000, a capacity of 100,000 grows to 200,000, and one of 600,000 goes to 1,000,000.
        if (Stream.Capacity() < Position + Chunk)
          Stream.SetCapacity(static_cast<int32_t>(
              std::min<int64_t>(Total, std::max<int64_t>(Position + Chunk, int64_t{Stream.Capacity()} * 2))));
        // Room for the whole chunk is opened before the read, then the size is cut back to what
        // really arrived, so no unfilled bytes count as received.
        Stream.SetSize(Position + Chunk);
        Stream.SetPosition(Position);
        const int32_t Received = FSocketWrapper->ReceiveStream(Stream, Chunk);
        Stream.SetSize(Position + std::max(Received, 0));
        Stream.SetPosition(Position + std::max(Received, 0));
        if (Received <= 0) break;
        UpdateProgress(FReceiveProgress, Stream.Position(), Total);
      }
      // The connection ended or the manager was closed inside the body. An owner who gave up is
      // not treated as a broken frame.
      if (Failure.empty() && StayConnected && Stream.Position() != Total) {
        FrameBroken = true;
        Failure = kReceiveError;
      }
    }
  } catch (const EVODSocketException& E) {
    Failure = E.Message();
  }
  const bool Complete = Failure.empty() && StayConnected;
  FReceiveProgress.Finish();
  Request.ReceiveTime = FReceiveProgress.TotalTime();
  if (Complete) FReceiveProgress.CommsInfo().NumBytes = Stream.Size();
  if (FrameBroken) FrameFailure(Failure);
  if (!Failure.empty()) RaiseError(Failure);
  // False is returned only when the owner gave up; the failures have been raised above.
  return Complete;
}

// Waits for a frame and reads it. If Request is null, one is taken from the pool and belongs to
// the caller on success; otherwise it goes back and Request is null again. A request that the
// caller supplied stays with the caller even on failure. StartReading must follow before the body
// is read.
void TVODCommsManager::Receive(std::unique_ptr<TVODCommsRequest>& Request, bool& StayConnected) {
  if (!FOpened) return;
  const bool Took = !Request;
  if (Took) Request = GetNewRequest();
  StayConnected = true;
  bool Received = false;
  try {
    if (WaitForData(StayConnected)) Received = ReceiveFrame(*Request, StayConnected);
  } catch (...) {
    if (Took) {
      PutRequest(std::move(Request));
      Request.reset();
    }
    throw;
  }
  if (!Received && Took) {
    PutRequest(std::move(Request));
    Request.reset();
  }
}

void TVODCommsManager::TraceRequest(TVODCommsRequest& Request, const std::u16string& TraceInfo) {
  TVODCommsMemoryStream& Stream = Request.WriteStream();
  FTrace.DateTime = CurrentTimeStampValue(false);
  FTrace.ElapsedTime = static_cast<int32_t>(Request.SendTime);
  FTrace.Compression = Stream.Compression;
  FTrace.FunctionCode = Stream.Code;
  // No reply exists yet, so the result is marked with -1.
  FTrace.ResultCode = -1;
  FTrace.Size = Stream.Size();
  FTrace.Info = TraceInfo;
  DoTrace(FTrace);
}

// Reuses FTrace and leaves FunctionCode as TraceRequest set it, because the code of a reply is its
// result. It therefore has to follow the trace of its own request.
void TVODCommsManager::TraceReply(TVODCommsRequest& Request) {
  TVODCommsMemoryStream& Stream = Request.ReadStream();
  FTrace.DateTime = CurrentTimeStampValue(false);
  FTrace.ElapsedTime = static_cast<int32_t>(Request.ReceiveTime);
  FTrace.Compression = Stream.Compression;
  FTrace.ResultCode = Stream.Code;
  FTrace.Size = Stream.Size();
  FTrace.Info.clear();
  DoTrace(FTrace);
}
