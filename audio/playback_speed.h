#pragma once

// The speeds a user can play at, in percent of normal, fastest first.
constexpr int kSpeedSteps[] = {100, 90, 80, 70, 60, 50};

// The step nearest to `percent` (a remembered setting may be anything).
int NearestSpeed(int percent);
// One step slower or faster, staying at the last step.
int SlowerSpeed(int percent);
int FasterSpeed(int percent);
