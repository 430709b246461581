#pragma once

// Frames between a remote session and the database server, and the comms
// manager that moves whole frames over one socket.
//
// A frame is a 32-byte header (signature digest, aligned size, unaligned
// size, compression value, code; little-endian int32s) and a body that may
// be zlib-compressed and Blowfish-enciphered, padded to a multiple of 8.
//
// Nothing read from the wire sizes an allocation before it is checked: a
// header's sizes are bounded by the manager's current frame limit (far
// smaller until the connection has logged in), the frame grows only as its
// bytes arrive, and a decompressed body obeys the same limit. A frame that
// breaks these rules closes the connection, since nothing after it on the
// stream can be trusted to start a frame.

#include <cstdint>
#include <memory>
#include <string>

#include "engine/foundation/digest.h"
#include "engine/foundation/memory_stream.h"
#include "engine/foundation/vod_threads.h"
#include "engine/managers/base/session_manager.h"

class TVODCommsManager;
class TVODCompressionManager;
class TVODEngineManagerSettings;
class TVODEnvironment;
class TVODSocketWrapper;

inline constexpr int32_t kCommsHeaderSize = 32;
// Frames move through the socket in pieces of at most this many bytes.
inline constexpr int32_t kCommsChunkSize = 65536;
inline constexpr int32_t kCommsBlockSize = 8192;
// The server's log-in prompt to the client: enciphered like code 3 and 9998.
inline constexpr int32_t kLoginCallbackCode = 9000;
// Sizes at or above this are refused whatever the settings say.
inline constexpr int32_t kCommsAbsoluteFrameLimit = 2147483616;
// Defaults of the frame limits. A logged-in connection admits the largest
// row a table can hold; before log-in only the small connect and log-in
// exchanges are legitimate.
inline constexpr int32_t kDefaultMaximumFrameSize = 128 * 1024 * 1024;
inline constexpr int32_t kDefaultMaximumLoginFrameSize = 64 * 1024;

// The compression value of a frame: U when it equals R, else U + 10 x R.
int32_t CommsCompressionValue(int32_t Requested, int32_t Used);
// The level a sender uses for a body of BodySize bytes at requested level R.
int32_t CommsUsedCompression(int32_t Requested, int32_t BodySize);
// R and U read back from a stored value.
int32_t CommsRequestedCompression(int32_t Value);
int32_t CommsUsedCompressionOf(int32_t Value);

// Raised for a frame that cannot be read; the manager passes the message
// to its owner's DoError and closes the connection.
class EVODCommsFrameError : public Exception {
 public:
  explicit EVODCommsFrameError(std::u16string Message) : Exception(std::move(Message)) {}
};

// One frame in memory.
class TVODCommsMemoryStream : public TVODMemoryStream {
 public:
  explicit TVODCommsMemoryStream(TVODCommsManager* CommsManagerToUse);

  TVODCommsManager* CommsManager() const { return FCommsManager; }
  int32_t AlignedSize = kCommsHeaderSize;
  int32_t UnalignedSize = kCommsHeaderSize;
  TVODDigest Signature;
  int32_t Compression = 0;
  int32_t Code = 0;

  // Back to an empty frame: capacity one block, size 0, header fields 0.
  void Reset();
  int32_t GetBodySize() const { return Size() - kCommsHeaderSize; }
  void SaveSignature();
  void LoadSignature();
  // Over everything after the header; the frame's size is a multiple of 8.
  void EncryptBody();
  void DecryptBody();
  void Assign(const TVODCommsMemoryStream& StreamToAssign);

  // Sizes and stamps the frame and writes the header at offset 0.
  virtual void WriteHeader();
  // Reads and checks the 32 header bytes already in the stream against the
  // manager's signature and current frame limit; does not resize the
  // stream. Raises EVODCommsFrameError.
  virtual void ReadHeader();

 private:
  TVODCommsManager* FCommsManager;
};

class TVODCommsRequest {
 public:
  explicit TVODCommsRequest(TVODCommsManager* CommsManagerToUse);
  TVODCommsRequest(const TVODCommsRequest&) = delete;
  TVODCommsRequest& operator=(const TVODCommsRequest&) = delete;

  TVODCommsManager* CommsManager() const { return FCommsManager; }
  int32_t State = 0;        // 0 writing, 1 reading
  int32_t Compression = 0;  // requested level R for frames written here
  TVODCommsMemoryStream& WriteStream() { return FWriteStream; }
  TVODCommsMemoryStream& ReadStream() { return FReadStream; }
  TVODMemoryStream& CompressStream() { return FCompressStream; }
  TVODCommsMemoryStream& GetStream() { return State == 0 ? FWriteStream : FReadStream; }
  uint32_t SendTime = 0;
  uint32_t ReceiveTime = 0;

  // An empty frame with this code; the caller writes the body after it.
  void StartWriting(int32_t NewCode);
  // Compresses, stamps the header and enciphers where that applies.
  void FinishWriting();
  // Deciphers, cuts the padding, follows the peer's requested level when
  // the manager is adaptive, decompresses; leaves the position at the body.
  // A frame that is not what its header says closes the connection and is
  // reported through the manager's DoError.
  void StartReading();

 private:
  TVODCommsManager* FCommsManager;
  TVODCommsMemoryStream FWriteStream;
  TVODCommsMemoryStream FReadStream;
  TVODMemoryStream FCompressStream;
};

class TVODCommsRequestStack : public TVODObjectStack<TVODCommsRequest> {};

class TVODCommsProgressInfo : public TVODProgressInfo {
 public:
  int32_t NumBytes = 0;
  void Clear() override {
    TVODProgressInfo::Clear();
    NumBytes = 0;
  }
};

class TVODCommsProgress : public TVODProgress {
 public:
  explicit TVODCommsProgress(TVODCommsManager* CommsManagerToUse) : FCommsManager(CommsManagerToUse) {}
  TVODCommsManager* CommsManager() const { return FCommsManager; }
  TVODCommsProgressInfo& CommsInfo() { return static_cast<TVODCommsProgressInfo&>(ProgressInfo()); }

  std::unique_ptr<TVODProgressInfo> CreateProgressInfo() override { return std::make_unique<TVODCommsProgressInfo>(); }
  uint32_t GetTickCount() override;
  uint32_t CalcElapsedTime(uint32_t StartTicks, uint32_t EndTicks) override { return EndTicks - StartTicks; }
  void DoStatusMessage(const std::u16string&) override {}
  void DoLogMessage(const std::u16string&) override {}

 protected:
  TVODCommsManager* FCommsManager;
};

class TVODCommsSendProgress : public TVODCommsProgress {
 public:
  using TVODCommsProgress::TVODCommsProgress;
  bool DoProgress() override;
};

class TVODCommsReceiveProgress : public TVODCommsProgress {
 public:
  using TVODCommsProgress::TVODCommsProgress;
  bool DoProgress() override;
};

class TVODCommsTrace {
 public:
  int64_t DateTime = 0;
  int32_t ElapsedTime = 0;
  int32_t Compression = 0;
  int32_t FunctionCode = 0;
  int32_t ResultCode = 0;
  int32_t Size = 0;
  std::u16string Info;

  std::u16string FunctionName() const;
  void Save(TVODMemoryStream& Stream) const;
  void Load(TVODMemoryStream& Stream);
  void Assign(const TVODCommsTrace& Other) { *this = Other; }
  bool Compare(const TVODCommsTrace& Other) const;
};

class TVODCommsManager {
 public:
  TVODCommsManager(TVODEnvironment* EnvironmentToUse, TVODCompressionManager* CompressionManagerToUse,
                   TVODEngineManagerSettings* EngineManagerSettingsToUse);
  virtual ~TVODCommsManager();
  TVODCommsManager(const TVODCommsManager&) = delete;
  TVODCommsManager& operator=(const TVODCommsManager&) = delete;

  TVODEnvironment* Environment() const { return FEnvironment; }
  TVODEngineManagerSettings* EngineManagerSettings() const { return FEngineManagerSettings; }
  TVODCompressionManager* CompressionManager() const { return FCompressionManager; }
  TVODSocketWrapper* SocketWrapper() const { return FSocketWrapper; }
  bool Opened() const { return FOpened; }

  bool InitializingConnection = false;
  bool AdaptiveCompression = false;
  int32_t Compression = 0;
  bool Encrypted = false;
  int32_t Timeout = 30;  // seconds
  // The frame limits, in bytes of a whole frame; LoggedIn chooses which
  // one holds. The owner sets LoggedIn once its log-in has succeeded.
  int32_t MaximumFrameSize = kDefaultMaximumFrameSize;
  int32_t MaximumLoginFrameSize = kDefaultMaximumLoginFrameSize;
  bool LoggedIn = false;
  int32_t CurrentFrameLimit() const;

  TVODCommsSendProgress& SendProgress() { return FSendProgress; }
  TVODCommsReceiveProgress& ReceiveProgress() { return FReceiveProgress; }
  TVODCommsTrace& Trace() { return FTrace; }

  void Open(TVODSocketWrapper* SocketWrapperToUse);
  void Close();

  std::unique_ptr<TVODCommsRequest> GetNewRequest();
  void PutRequest(std::unique_ptr<TVODCommsRequest> Request);
  int32_t IdleRequests() const { return FRequestStack.Count(); }

  // Whether a frame with this code is enciphered on this connection now.
  bool EncryptionApplies(int32_t Code) const;

  void Send(TVODCommsRequest& Request);
  // One whole frame into the request's read stream (a request is taken
  // from the stack when none is given). Ends without a frame, and with
  // Request given back when this call took it, when DoTimeout said not to
  // stay connected.
  void Receive(std::unique_ptr<TVODCommsRequest>& Request, bool& StayConnected);
  void TraceRequest(TVODCommsRequest& Request, const std::u16string& TraceInfo);
  void TraceReply(TVODCommsRequest& Request);

  // Reports a failure through DoError and raises should DoError return.
  [[noreturn]] void RaiseError(const std::u16string& Message);
  // A frame that cannot be read: the connection is closed, then reported.
  [[noreturn]] void FrameFailure(const std::u16string& Message);

  // The owner's hooks. DoError must raise; the default raises the message
  // as an EVODCommsFrameError. The default time-out keeps waiting.
  virtual void DoTimeout(bool& StayConnected) { (void)StayConnected; }
  virtual void DoSendProgress(int32_t NumBytes, int32_t PercentDone) {
    (void)NumBytes;
    (void)PercentDone;
  }
  virtual void DoReceiveProgress(int32_t NumBytes, int32_t PercentDone) {
    (void)NumBytes;
    (void)PercentDone;
  }
  virtual void DoError(const std::u16string& Message);
  virtual void DoTrace(const TVODCommsTrace& Trace) { (void)Trace; }

 private:
  // False when DoTimeout ended the wait; raises for anything else.
  bool WaitForData(bool& StayConnected);
  bool ReceiveFrame(TVODCommsRequest& Request, bool& StayConnected);
  static void UpdateProgress(TVODCommsProgress& Progress, int32_t Position, int32_t Size);

  TVODEnvironment* FEnvironment;
  TVODCompressionManager* FCompressionManager;
  TVODEngineManagerSettings* FEngineManagerSettings;
  TVODSocketWrapper* FSocketWrapper = nullptr;
  bool FOpened = false;
  TVODCommsSendProgress FSendProgress;
  TVODCommsReceiveProgress FReceiveProgress;
  TVODCommsRequestStack FRequestStack;
  TVODCommsTrace FTrace;
};
