#pragma once

// A connected pair of socket wrappers over 127.0.0.1, made with the
// wrappers' own listen, connect and accept.

#include <memory>

#include "engine/remote/sockets.h"

struct TLoopbackPair {
  TVODSocketWrapper Listener;
  TVODClientSocketWrapper Client;
  std::unique_ptr<TVODSocketWrapper> Server;

  TLoopbackPair() {
    Listener.Listen(u"", u"127.0.0.1", true, 0, u"");
    Client.Open(u"", u"127.0.0.1", true, 5000, Listener.LocalPort(), u"");
    Server = std::make_unique<TVODSocketWrapper>(Listener.Accept());
  }
};
