#pragma once

#include <cstdint>
#include <initializer_list>

#include <QString>

// What a message box shows and how it may be answered. Every message of
// the program goes through the one service below, so that tests can
// answer it and the data modules never touch a widget.

enum TMsgDlgType : uint8_t { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
enum TMsgDlgBtn : uint8_t { mbYes, mbNo, mbOK, mbCancel };

// The answers, numbered as the forms' modal results.
enum TModalResult : int { mrNone = 0, mrOk = 1, mrCancel = 2, mrYes = 6, mrNo = 7 };

class TMsgDlgButtons {
 public:
  constexpr TMsgDlgButtons() = default;
  constexpr TMsgDlgButtons(std::initializer_list<TMsgDlgBtn> buttons) {
    for (TMsgDlgBtn b : buttons) bits_ |= Bit(b);
  }
  constexpr bool Contains(TMsgDlgBtn b) const { return (bits_ & Bit(b)) != 0; }
  constexpr bool Empty() const { return bits_ == 0; }
  constexpr bool operator==(const TMsgDlgButtons&) const = default;

 private:
  static constexpr uint8_t Bit(TMsgDlgBtn b) { return static_cast<uint8_t>(1u << b); }
  uint8_t bits_ = 0;
};

// The result a button gives.
TModalResult ResultOf(TMsgDlgBtn button);
// The answer of closing the box without choosing (Esc): Cancel, else No,
// else OK. A question nobody answers must never count as a Yes.
TModalResult EscapeResult(TMsgDlgButtons buttons);

struct TMessageRequest {
  QString Key;   // the text table key; empty for texts that come from elsewhere (errors)
  QString Text;  // the text as shown, arguments filled in
  TMsgDlgType Type = mtInformation;
  TMsgDlgButtons Buttons{mbOK};
  int HelpCtx = 0;
  int Language = 1;  // the interface language the box is shown in
};

class TMessageService {
 public:
  virtual ~TMessageService() = default;
  virtual TModalResult Show(const TMessageRequest& request) = 0;
};

// The service in use. Until the program installs one it is a stand-in that
// writes the message to the error stream and answers as Esc would.
TMessageService& MessageService();

// Installs a service for the life of the scope and restores the previous
// one after. REQUIRES: scopes end in reverse order of their start.
class TMessageServiceScope {
 public:
  explicit TMessageServiceScope(TMessageService& service);
  ~TMessageServiceScope();
  TMessageServiceScope(const TMessageServiceScope&) = delete;
  TMessageServiceScope& operator=(const TMessageServiceScope&) = delete;

 private:
  TMessageService* previous_;
};

// Shows a text that is not in a text table (an error's own message) in the
// active language's box.
TModalResult MessageDlgText(const QString& text, TMsgDlgType type, TMsgDlgButtons buttons,
                            int helpCtx = 0);
