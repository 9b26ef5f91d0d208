#pragma once

/** The drum mapping part of lyrovant-bench-remote: a change (one Transact) and a Reload of a
    folder of 200 presets (targets 150 ms and 50 ms), and the MIDI builder on 100,000 drum hits
    (target 50 ms). Prints its figures; true when every one is within its target. */
bool runDrumMappingBench();
