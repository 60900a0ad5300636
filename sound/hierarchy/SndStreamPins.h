// Stream-cache pins: the streamed files an event can play for a game
// object, kept buffered in the stream manager's cache and followed through
// the switch and state values that choose them.
#pragma once

#include "sound/core/SndAction.h"
#include "sound/core/SndGameObjects.h"

// Pins (or re-prioritises) the event's streamed files for the game object
// (null: none).
void SndPinEventMedia(CSndEventItem* event, CSndRegisteredObj* gameObj, uint8_t priority);
// Releases every pin of that pair.
void SndUnpinEventMedia(CSndEventItem* event, CSndRegisteredObj* gameObj);
// Releases every pin of the event, for all game objects.
void SndUnpinAllOfEvent(CSndEventItem* event);
// Record 30, executed or discarded.
void SndPinEventRecord(const uint8_t* body, bool execute);
// Entries and watchers (tests).
uint32_t SndPinEntryCount();
uint32_t SndPinWatcherCount();
