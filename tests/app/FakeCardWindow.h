#pragma once
// A card window that only records what the main window asks of it, and posts the card's setups
// to the card's session as a card window does, so that a test sees them reach the library.

#include <cstdint>
#include <memory>

#include "app/ZorvCardWindow.h"
#include "operator/CardSession.h"
#include "operator/Progzorvunit.h"
#include "operator/ZorvCardAccess.h"

// What every fake window of a test did; the test keeps it.
struct FakeCardWindowLog {
  int created = 0;
  int deleted = 0;
  int brought_to_front = 0;
};

class FakeCardWindow final : public ZorvCardWindow {
 public:
  FakeCardWindow(int32_t card, ZorvProgramState& state, CardSession& session,
                 FakeCardWindowLog& log)
      : card_(card), state_(state), session_(session), log_(log) {
    ++log_.created;
  }
  ~FakeCardWindow() override { ++log_.deleted; }

  bool ClosedByOperator() const override { return closed; }
  void BringToFront() override { ++log_.brought_to_front; }
  void ReloadSetups() override {
    ++reloads;
    CardData& record = state_.zorv->cards[card_];
    session_.PostIrigChange({record.irig_setup, ChangeSound::kSilent});
    BitsyncChange change;
    change.setup = BitsyncSetupToSend(record.bitsync_setup, state_.marker_file);
    change.quick_react_mode = record.quick_react_mode;
    session_.PostBitsyncChange(change);
  }
  void Refresh() override {
    ++refreshes;
    edited = false;
  }
  void TakeColours(const ZorvColours& given) override { colours = given; }
  void Tick() override { ++ticks; }
  bool Edited() const override { return edited; }
  void MarkSaved() override { edited = false; }
  static CardWindowFactory Factory(FakeCardWindowLog& log) {
    return [&log](int32_t card, ZorvProgramState& state,
                  CardSession& session) -> std::unique_ptr<ZorvCardWindow> {
      return std::make_unique<FakeCardWindow>(card, state, session, log);
    };
  }

  bool closed = false;
  bool edited = false;
  int reloads = 0;
  int refreshes = 0;
  int ticks = 0;
  ZorvColours colours{0, 0, 0};

 private:
  int32_t card_;
  ZorvProgramState& state_;
  CardSession& session_;
  FakeCardWindowLog& log_;
};
