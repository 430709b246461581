#pragma once

// The point-of-sale data module, as far as the trade documents and the
// ledger need it so far: the till's ledger-posting switch. The module grows
// the till's tables and routines around it.

class Tdm;

class TdmPOS {
 public:
  // Wires UpdateGl into the main data module, which asks it before it moves
  // ledger balances in the point-of-sale edition.
  explicit TdmPOS(Tdm& Main);
  ~TdmPOS();
  TdmPOS(const TdmPOS&) = delete;
  TdmPOS& operator=(const TdmPOS&) = delete;

  // True when the till's documents are posted to the general ledger; in
  // the point-of-sale edition the period tests of the purchase-side
  // documents and vendor payments run only while it is set.
  bool UpdateGl = false;

 private:
  Tdm& FMain;
};

// The point-of-sale data module while it exists.
extern TdmPOS* dmPOS;
