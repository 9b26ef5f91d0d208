#pragma once

/** The remote controllers' model (MIDI, OSC and drum mapping).

    TODO(lyrovant): the model itself comes with remote control; the work area already carries its
    listener interface, which it never registers. #9 */
class ControllersDataModel
{
public:
    /** Told about changes of the remote controllers. No callbacks yet. */
    class Listener
    {
    public:
        virtual ~Listener() = default;
    };
};
