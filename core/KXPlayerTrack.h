#pragma once
// An item's audio or subtitle track as the player lists it (the engine's
// record), for the views that show the choice.
#include "engine/api/tracks.h"

using KXPlayerTrack = kxe::Track;
using KXPlayerTrackKind = kxe::TrackKind;
