#pragma once
// What the main window does with a card window: it owns one per card in use, shown on the card's
// session, and reaches it only through these operations. The session, not the window, holds the
// card's threads and schedule.

#include <cstdint>
#include <functional>
#include <memory>

#include "app/Zorvglobunit.h"
#include "operator/CardSession.h"

class ZorvCardWindow {
 public:
  virtual ~ZorvCardWindow() = default;

  // Closed with its own close button; the main window deletes it on its next tick or when the
  // card's menu item is chosen again.
  virtual bool ClosedByOperator() const = 0;
  virtual void BringToFront() = 0;
  // Programs the card with its IRIG setup, then its bit synchronizer setup.
  virtual void ReloadSetups() = 0;
  // After new setups: clears the edited flag, resets the title and rebuilds the tabs.
  virtual void Refresh() = 0;
  virtual void TakeColours(const ZorvColours& colours) = 0;
  // The window's own timing, on every tick of the timer (after the session's tick).
  virtual void Tick() = 0;
  // The operator changed the card's setups since they were last saved or recalled.
  virtual bool Edited() const = 0;
  // After a save: clears the edited flag and sets the title.
  virtual void MarkSaved() = 0;
};

// Creates the window of a card index (0 to 3), a view of the card's session.
using CardWindowFactory = std::function<std::unique_ptr<ZorvCardWindow>(
    int32_t card, ZorvProgramState& state, CardSession& session)>;
