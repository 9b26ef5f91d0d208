#include "audio/DspCommand.h"

DspCommand::~DspCommand()
{
    // Payloads die here, on the message thread, in the reverse order of their declaration.
    timeSignatures.reset();
    beatSamplePositions.reset();
    beatTimings.reset();
    source.reset();
}

DspCommand::Ptr DspCommand::makeParameter (DspParameterType type, float v, float v2)
{
    Ptr c = new DspCommand();
    c->kind = static_cast<int> (DspCommandKind::SetParameter);
    c->parameterType = static_cast<int> (type);
    c->value = v;
    c->value2 = v2;
    return c;
}

DspCommand::Ptr DspCommand::make (DspCommandKind k)
{
    Ptr c = new DspCommand();
    c->kind = static_cast<int> (k);
    return c;
}
