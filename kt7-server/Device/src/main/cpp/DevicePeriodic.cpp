// What the device layer does once per pass of the USB device thread without
// a message from a client: the feature-list sequence with its re-requests,
// due register writes and read-backs, the accessory update, the update
// strobe, the LED animation and the signal-input pulse.

#include "DeviceState.hpp"
#include "KT7Defaults.hpp"
#include "VQLogger.hpp"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/format.hpp>

namespace norvex {
namespace {

// State 1 sends the first request and falls through to the timing check as state 2. States 2 to 5
// are waiting for data and ask again once the retry interval has passed; any other state leaves at
// once.
void featureListSequence(vqDevice* dev, const Ptime& now) {
  DeviceState& state = *dev->DevState;
  if (state.featureListState == 1) {
    dev->usb().queueRequestData(state.featureListAddress, state.headerLength);
    state.featureListState = 2;
  }
  if (state.featureListState < 2 || state.featureListState > 5) return;
  // An unset time means the clock has not started. This pass only stamps it, so a repeat comes one
  // full interval later at the earliest.
  if (state.requestTime.is_special()) {
    state.requestTime = now;
    return;
  }
  if (now - state.requestTime < Defaults::readRequestRetryInterval()) return;
  switch (state.featureListState) {
    case 2:
      dev->usb().queueRequestData(state.featureListAddress, state.headerLength);
      VQLOG(warning) << boost::format("Requesting featurelist aperture again (Address=%08x, Length=%u)!") %
                            state.featureListAddress % state.headerLength;
      break;
    case 4:
      dev->usb().queueRequestData(state.boardAddress, state.boardLength);
      VQLOG(warning) << boost::format("Requesting whole board register again (Address=%08x, Length=%u)!") %
                            state.boardAddress % state.boardLength;
      break;
    // States 3 and 5 ask for header and records as one block: a header of 12 bytes and records of
    // 100 give a single request of 112 bytes.
    default: {
      const std::uint32_t length = state.headerLength + state.recordsLength;
      dev->usb().queueRequestData(state.featureListAddress, length);
      VQLOG(warning) << boost::format("Requesting whole featurelist again (Address=%08x, Length=%u)!") %
                            state.featureListAddress % length;
      break;
    }
  }
  state.requestTime = now;
}

// Walks the active endpoints, works out each register address and calls the node's handlers. An
// error return leaves the set and the failing node's flags as they are, so the next pass tries
// again; nodes already handled have their flags cleared and are passed over then.
VQ_STATUS dueWritesAndReads(vqDevice* dev) {
  DeviceState& state = *dev->DevState;
  for (std::int32_t EPId : state.endpoints.active) {
    const EPNodePtr node = DeviceStateEPNodesGet(state.endpoints, EPId);
    if (!node) continue;
    std::uint32_t address = 0;
    // Without a feature row the address stays 0. The handlers still run, but
    // DeviceStateRequestEPData and DeviceStateWriteEPBuffer queue nothing for address 0.
    if (node->featureRow >= 0) {
      Feature* row = nullptr;
      const VQ_STATUS status = FeatureMapGetRow(state.featureMap, node->featureRow, &row);
      if (status != VQ_SUCCESS) return status;
      if (row == nullptr || node->repetition < 0 ||
          FeatureGetAddress(*row, std::uint32_t(node->repetition), node->offset, &address) != VQ_SUCCESS) {
        node->flags &= std::uint8_t(~(kEPActive | kEPStreaming));
        continue;
      }
    }
    if ((node->flags & kEPStreaming) != 0 && node->RequestFromDeviceFunc != nullptr) {
      const VQ_STATUS status = node->RequestFromDeviceFunc(dev, node, address);
      if (status != VQ_SUCCESS) return status;
      // This flag outlives the clearing of kEPStreaming below. DeviceStateEPNodesDisableStream
      // needs it to recognise the answer later and lower the read-back count; without it the tree
      // update would stay open.
      node->flags |= kEPRequested;
    }
    if ((node->flags & kEPActive) != 0 && node->WriteToDeviceFunc != nullptr) {
      const VQ_STATUS status = node->WriteToDeviceFunc(dev, node, address);
      if (status != VQ_SUCCESS) return status;
    }
    node->flags &= std::uint8_t(~(kEPActive | kEPStreaming));
  }
  state.endpoints.active.clear();
  return VQ_SUCCESS;
}

void ledAnimation(vqDevice* dev, const Ptime& now) {
  DeviceState& state = *dev->DevState;
  if (!state.ledRunning) return;
  if (state.ledLastStep.is_special()) state.ledLastStep = now;
  if (now - state.ledLastStep < Defaults::ledAnimationInterval()) return;
  // DeviceStateTreeUpdateEnd has already written 1, so step 0 writes 0, step 1 writes 1 and so on
  // up to step 18. The words are only queued; the flush comes after the last step.
  for (std::uint32_t address : state.ledAddresses) DeviceStateQueueWord(dev, address, state.ledStep & 1);
  ++state.ledStep;
  state.ledLastStep = now;
  if (state.ledStep < 19) return;
  state.ledRunning = false;
  for (std::uint32_t address : state.ledAddresses) DeviceStateQueueWord(dev, address, 0);
  dev->flush();
}

}  // namespace

// The strobe comes after the due writes so that it is queued behind them. An error from the writes
// or the accessory request ends the pass early, and the later steps wait for the next one.
VQ_STATUS DeviceStateSendChanges(vqDevice* dev) {
  DeviceState& state = *dev->DevState;
  const Ptime now = dev->now();
  // A negative code means nothing is waiting. The code is kept until a push succeeds, so a full
  // server node only delays the message.
  if (state.pendingAnnouncement >= 0 && state.tree) {
    if (DeviceStatePushDeviceMessage(state.tree->root, char(state.pendingAnnouncement)) == VQ_SUCCESS) {
      state.pendingAnnouncement = -1;
    }
  }
  featureListSequence(dev, now);
  VQ_STATUS status = dueWritesAndReads(dev);
  if (status != VQ_SUCCESS) return status;
  if (state.tampState == 1) {
    status = DeviceStateCmdTAmpStateRequest(dev, &TAmpUpdateComplete, &TAmpUpdateTimeout, nullptr);
    if (status != VQ_SUCCESS) return status;
    // Set only after the request was accepted; a failed one is made again in the next pass.
    state.tampState = 2;
  }
  if (state.strobePending) {
    if (state.strobeAddress != 0 && state.strobeEnabled) DeviceStateQueueWord(dev, state.strobeAddress, 1);
    state.strobePending = false;
  }
  ledAnimation(dev, now);
  if (state.inputProtection == 1 && !state.inputProtectionStart.is_special() &&
      now - state.inputProtectionStart >= Defaults::statsRequestInterval()) {
    // Advanced before the marking, so the pulse ends once even if marking fails. The endpoints
    // marked here are written in the next pass, as this pass has already done its writes.
    state.inputProtection = 2;
    status = DeviceStateMarkSigInImp50(dev);
    return status == VQ_NOT_FOUND ? VQ_SUCCESS : status;
  }
  return VQ_SUCCESS;
}

// VQ_NOT_FOUND comes back only when every id is negative; the periodic caller takes that as
// success.
VQ_STATUS DeviceStateMarkSigInImp50(vqDevice* dev) {
  DeviceState& state = *dev->DevState;
  VQ_STATUS status = VQ_NOT_FOUND;
  // An instrument with one input has no second termination to hold.
  for (std::int32_t EPId : state.sigInImp50EPId) {
    if (EPId < 0) continue;
    status = DeviceStateEPNodesEnable(state.endpoints, EPId);
    if (status != VQ_SUCCESS) return status;
  }
  return status;
}

// Puts the state back to 0, which the periodic check ignores; it acts on 1 with a start time set.
VQ_STATUS DeviceStateArmSigInPulse(vqDevice* dev) {
  dev->DevState->inputProtection = 0;
  return VQ_SUCCESS;
}

}  // namespace norvex
