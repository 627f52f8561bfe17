#pragma once
// Base of every instrument accessory: links the accessory to the shared
// central as its delegate, turns the radio state into an error when a scan is
// asked for, and reports connection and radio-state changes through two
// blocks. It accepts peripherals by the advertised names of its family in
// the one family table, one at a time: the first it accepts is the only one
// asked to connect, and every other stays untouched until that connection
// ends. It remembers that instrument, so a screen names and judges it and
// not whatever the shared central heard last. A Connect left unanswered
// for a few seconds is called off and the next candidate asked; the silent
// instrument is asked after the others in later searches too. Subclasses
// set up their
// characteristics and decode frames of their own instrument only, and hand
// each reading on with the peripheral it came from.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "instruments/KSBLECentralManager.h"
#include "instruments/KSInstrumentFamilies.h"
#include "kit/foundation/error.h"
#include "kit/foundation/object.h"
#include "kit/runtime/timer.h"

// Error domain of the radio-state errors of a scan start.
inline constexpr const char* kBlueToothConnectErrorDomain = "BlueToothConnectError";
// Error domain of the instruments' own failures.
inline constexpr const char* kKSErrorCodeBlueToothErrorDomain = "kKSErrorCodeBlueToothErrorDomain";
// Error domain of a start command the instrument did not answer in time.
inline constexpr const char* kStartUnansweredDomain = "NODATA";
// What the instruments say (code 123) when there is no instrument to talk to
// or it does not answer as its protocol does.
inline constexpr const char* kInstrumentNotWorkingMessage = "蓝牙未连接或者蓝牙设备工作不正常";

class KSBluetoothCheckAccessory : public kit::Object, public KSBLECentralManagerDelegate {
 public:
  using ConnectionCompletedBlock = std::function<void(bool connected, const kit::OptError& error)>;
  using CentralManagerStateDidChangedBlock = std::function<void(kit::BLEManagerState state)>;
  using DidStartDiscoveringResultBlock = std::function<void(const kit::OptError& error)>;

  // The shared central; the first call makes this accessory its delegate.
  std::shared_ptr<KSBLECentralManager> bluetoothManager();

  // The family this accessory connects; none for the bare base, which
  // accepts nothing.
  virtual const KSInstrumentFamily* instrumentFamily() const { return nullptr; }

  // The instrument this accessory connected, while it stays connected: the
  // peripheral, the advertised name it was accepted by (or, when it was
  // connected for another accessory, the one it advertises) and the dialect
  // that name stands for in the family (none for a name it does not list).
  struct ConnectedInstrument {
    std::shared_ptr<kit::BLEPeripheral> peripheral;
    std::string advertisedName;
    std::optional<KSInstrumentDialect> dialect;
  };
  std::optional<ConnectedInstrument> connectedInstrument() const;
  // The peripheral of connectedInstrument(), or none.
  std::shared_ptr<kit::BLEPeripheral> instrumentPeripheral() const;
  // YES for the peripheral this accessory accepted or connected: the only
  // one whose events it acts on.
  bool isOwnInstrument(const std::shared_ptr<kit::BLEPeripheral>& peripheral) const;

  // The instruments are the simulated ones though Bluetooth was not asked to
  // be simulated: every screen naming an instrument says so. Any thread.
  static void setInstrumentsSimulated(bool simulated);
  static bool instrumentsSimulated();

  // The connected peripheral's name; "unkown" until a subclass sets one.
  std::string deviceType() const;
  void setDeviceType(std::string deviceType);

  // Debug builds: the central's events, and the blocks they call, reach an
  // accessory (and the screen that set the blocks) on the central's queue only.
  void assertOnCentralQueue() const;

  ConnectionCompletedBlock connectionCompletedBlock() const;
  void setConnectionCompletedBlock(ConnectionCompletedBlock block);
  CentralManagerStateDidChangedBlock centralManagerStateDidChangedBlock() const;
  void setCentralManagerStateDidChangedBlock(CentralManagerStateDidChangedBlock block);

  // Calls `block` at once with the radio state's error (or nothing when the
  // radio is on), then hands the list to the central, which scans only when
  // the radio is on.
  void startDiscoveringServices(const std::optional<std::vector<std::string>>& serviceUUIDs,
                                const DidStartDiscoveringResultBlock& block);
  // The screen let its instrument go, or gave its search up: the search
  // ends. A connection asked for and not yet made is cancelled, and no
  // instrument is accepted, connected or started until a new search.
  void endSearch();
  // The connected instrument does not answer: its connection ends, it is not
  // taken again in this search, and the next candidate in range is asked;
  // with none, the end is reported as a disconnection. Any thread.
  void giveUpInstrument();

  // Seconds a Connect may go unanswered before it is called off, well
  // inside the screen's search limit, so another instrument in range still
  // connects within it.
  static constexpr double kConnectAnswerSeconds = 3;
  // Seconds an instrument that left a Connect unanswered in an earlier
  // search waits, when heard first, for another one to be heard and asked
  // before it.
  static constexpr double kUnansweredWaitSeconds = 1;

  // The error a scan start reports for a radio state; nothing when powered on.
  static kit::OptError errorForState(kit::BLEManagerState state);

  // KSBLECentralManagerDelegate
  // Accepts a peripheral whose advertised name the family lists.
  void centralManagerDidDiscoverPeripheral(kit::BLECentral& central,
                                           const std::shared_ptr<kit::BLEPeripheral>& peripheral,
                                           const kit::Value& advertisementData, int RSSI) override;
  void centralManagerDidUpdateState(kit::BLECentral& central) override;
  void centralManagerDidConnectPeripheral(kit::BLECentral& central,
                                          const std::shared_ptr<kit::BLEPeripheral>& peripheral) override;
  // The accepted peripheral could not be connected: its Connect is
  // cancelled, and the next candidate is asked.
  void centralManagerDidFailToConnectPeripheral(kit::BLECentral& central,
                                                const std::shared_ptr<kit::BLEPeripheral>& peripheral,
                                                const kit::OptError& error) override;
  void centralManagerDidDisconnectPeripheral(kit::BLECentral& central,
                                             const std::shared_ptr<kit::BLEPeripheral>& peripheral,
                                             const kit::OptError& error) override;

 protected:
  // Advertised local name of a discovery report, empty when there is none.
  static std::string advertisedLocalName(const kit::Value& advertisementData);
  // The common acceptance: make the peripheral current and connect to it,
  // remembering the name it was accepted by. Nothing while another accepted
  // peripheral is asked for or connected.
  void acceptPeripheral(const std::shared_ptr<kit::BLEPeripheral>& peripheral, const KSInstrumentName& acceptedBy,
                        const std::string& advertisedName);
  // The common connection work: current peripheral, the central as its
  // delegate, deviceType from its name, discovery of all services. NO, and
  // nothing done, for a connection of another peripheral than the one this
  // accessory accepted (another accessory's, handed over with the central).
  bool takeConnectedPeripheral(const std::shared_ptr<kit::BLEPeripheral>& peripheral);
  // Lets go of an accepted peripheral that has not connected (a connection
  // asked for and still pending), so a new search may accept another; the
  // candidates and the passed-over of the search before are dropped.
  void forgetPendingInstrument();
  // NO for a peripheral whose own name (non-empty) says it is no instrument
  // this accessory can talk to, whatever name it advertises.
  virtual bool speaksWith(std::string_view /*ownName*/) const { return true; }
  // The connected peripheral turned out to be none of this family's: its
  // connection ends unreported, it is not accepted again in this search, and
  // the next candidate heard is asked to connect.
  void passOver(const std::shared_ptr<kit::BLEPeripheral>& peripheral);
  // Passes over a connected peripheral this accessory does not speak with by
  // its own name while a candidate it may speak with waits; YES if it did.
  bool yieldsToCandidate(const std::shared_ptr<kit::BLEPeripheral>& peripheral);

  // A start command is written to the connected instrument now, and its
  // answer awaited: unless startCommandAnswered() reports that command
  // answered within `ticks` one-second ticks, `silent` runs (main thread),
  // to say so and to let the instrument go (giveUpInstrument). A newer
  // command's watch replaces the older one. Main thread; returns the
  // command's number.
  uint64_t watchStartCommand(int ticks, std::function<void()> silent);
  // The instrument answered the start command of that number. Any thread.
  void startCommandAnswered(uint64_t command);
  // Another instrument of the family heard in this search waits to be asked.
  bool candidateWaits() const;

  // What a subclass keeps for a peripheral (buffers, characteristics) is
  // dropped when it disconnects; called with mutex_ held.
  virtual void forgetPeripheralState(const std::string&) {}

  // Guards the blocks and fields set from the main thread and read on the
  // central's queue; subclasses use it for theirs too.
  mutable std::mutex mutex_;

 private:
  // The peripheral as an instrument of this accessory's family, by the name
  // it advertised.
  ConnectedInstrument instrumentOf(const std::shared_ptr<kit::BLEPeripheral>& peripheral) const;
  // Asks the first candidate left to connect, when none is asked for or
  // connected.
  void connectNextCandidate();
  // Asks the central to connect the accepted peripheral, and watches the
  // ask for an answer.
  void askToConnect(const std::shared_ptr<kit::BLEPeripheral>& peripheral);
  // The Connect of that ask is still unanswered at its bound (the central's
  // queue): it is called off, and the next candidate asked.
  void connectWentUnanswered(const std::shared_ptr<kit::BLEPeripheral>& peripheral, uint64_t ask);
  // Candidates heard are asked in the order heard, those that left a
  // Connect unanswered last; called with mutex_ held.
  void addCandidateLocked(ConnectedInstrument instrument);
  bool leftConnectUnansweredLocked(const std::shared_ptr<kit::BLEPeripheral>& peripheral) const;
  // Lets those that left a Connect unanswered be asked once no other has
  // been heard for a moment, and no instrument of the search before is
  // still connected; called with mutex_ held.
  void awaitSilentTurnLocked();

  std::shared_ptr<KSBLECentralManager> bluetoothManager_;
  std::optional<std::string> deviceType_;
  // Accepted and asked to connect; then connected (the central's queue
  // writes both, the main thread reads).
  std::optional<ConnectedInstrument> accepted_;
  std::optional<ConnectedInstrument> connected_;
  // Accepted by name while another was asked for or connected, in the order
  // heard; and those passed over; both for the current search.
  std::vector<ConnectedInstrument> candidates_;
  std::vector<std::shared_ptr<kit::BLEPeripheral>> passedOver_;
  // Still connected when a new search began, and being ended: their ends
  // are unreported.
  std::vector<std::shared_ptr<kit::BLEPeripheral>> leftBehind_;
  // Between a search's start and its end.
  bool searching_ = false;
  // Counts the searches begun and the Connects asked, so a wait or a bound
  // armed for one does nothing in another.
  uint64_t searches_ = 0;
  uint64_t connectAsks_ = 0;
  // Identifiers of the instruments that left a Connect unanswered, the
  // latest last; kept across this accessory's searches.
  std::vector<std::string> unanswered_;
  // In this search: those may be asked now; a wait for that is armed, and
  // counts the waits, so a stale one does nothing.
  bool silentMayBeAsked_ = false;
  bool silentWaitArmed_ = false;
  uint64_t silentWaits_ = 0;
  // The last start command watched and the last answered, by number; the
  // watch's ticks (main thread).
  std::atomic<uint64_t> startCommand_{0};
  std::atomic<uint64_t> answeredCommand_{0};
  std::shared_ptr<kit::Timer> startWatch_;
  ConnectionCompletedBlock connectionCompletedBlock_;
  CentralManagerStateDidChangedBlock centralManagerStateDidChangedBlock_;
};
