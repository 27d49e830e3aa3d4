/*
 * Starts from defaults, replaces each one only where the host's value passes its own check, then
 * writes the result into the render context.
 */
#include "product/AM_HostTransport.h"

#include <cmath>

#include "AudioModulesFrame/modules/AM_RenderContext.h"

void applyHostTransport(AM_RenderContext &ioContext, const AM_HostTransport *inTransport, int32_t inFrames) {
    double tempo = 120.0;
    double numerator = 4.0, denominator = 4.0;
    double hostBarStart = 0.0;
    double position = 0.0;
    bool hasPosition = false;
    if (inTransport) {
        // NaN fails this comparison too, since it equals nothing, itself included.
        if (inTransport->hasTempo && usableTempo(inTransport->tempo) == inTransport->tempo)
            tempo = inTransport->tempo;
        if (inTransport->hasTimeSignature && inTransport->numerator > 0 && inTransport->denominator > 0) {
            numerator = inTransport->numerator;
            denominator = inTransport->denominator;
        }
        if (inTransport->hasBarStart && std::isfinite(inTransport->barStart))
            hostBarStart = inTransport->barStart;
        if (inTransport->hasPosition && std::isfinite(inTransport->position)) {
            position = inTransport->position;
            hasPosition = true;
        }
    }
    // In quarter notes: 6/8 gives 6 * 4 / 8 = 3, and 7/8 gives 3.5 because the operands are
    // doubles.
    const double barLength = numerator * 4.0 / denominator;
    ioContext.barLength = float(barLength);
    if (hasPosition && position != ioContext.lastHostPosition) {
        ioContext.lastHostPosition = position;
        ioContext.position = position;
        ioContext.positionJumpFlag = 1;
        // Zero when the host sent a position but no finite bar start.
        ioContext.barStart = hostBarStart;
    } else {
        ioContext.positionJumpFlag = 0;
        // Position 9.5 in 4/4 gives 8, and -1 gives -4; the checks above keep barLength positive.
        ioContext.barStart = std::floor(ioContext.position / barLength) * barLength;
    }
    ioContext.tempo = tempo;
    ioContext.blockLength = inFrames;
}
