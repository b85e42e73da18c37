#pragma once
// The value scale the archive chart and a printed page share: a round step for the
// channel's range, the ends moved out onto whole steps (by tenths of the step while
// that moves an end by more than a tenth of the range), and the step doubled until the
// scale lines stand at least a given height apart.

struct TValueScale {
    bool inverse = false; // the scale's minimum is above its maximum
    double newMin = 0.0;
    double newMax = 100.0;
    double range = 100.0;
    double kRound = 5.0; // the step; a range above 10000 keeps the step it had
    int countOfL = 0; // steps between the ends
};

// Recalculates `s` for the range minOfScale..maxOfScale on a scale `height` pixels
// high. An empty range changes nothing but `inverse`.
void RecalcValueScale(TValueScale& s, double minOfScale, double maxOfScale, int height, int minLineHeight);
