#pragma once

// How a local session reaches a store that lives on a database server: it
// opens a remote session through this factory, which the client/server
// layer provides and whoever assembles the engine hands to the engine
// manager. Below that layer nothing knows a remote session's class.

#include <cstdint>
#include <memory>
#include <string>

#include "engine/foundation/data_types.h"

class TVODEngineManager;
class TVODSessionManager;

// What a remote session connects with; a store's connection settings.
struct TVODRemoteConnectionSettings {
  std::u16string HostName;
  std::u16string Address = u"127.0.0.1";
  int32_t Port = 12010;
  std::u16string Service;
  bool Encrypted = false;
  int32_t Compression = 0;
  int32_t Timeout = 180;
  bool Ping = true;
  int32_t PingInterval = 60;
  int32_t CharacterSet = kCharacterSetUnicode;
  std::u16string Signature;
  std::u16string CommsEncryptionPassword;
};

class TVODRemoteSessionFactory {
 public:
  virtual ~TVODRemoteSessionFactory() = default;
  // A remote session with those settings, not yet opened.
  virtual std::unique_ptr<TVODSessionManager> CreateRemoteSession(TVODEngineManager* EngineManager,
                                                                  const TVODRemoteConnectionSettings& Settings) = 0;
};
