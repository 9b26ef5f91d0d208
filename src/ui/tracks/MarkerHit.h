#pragma once

class GenericMarker;

/** Which part of a marker a point lies on. */
enum class MarkerHitZone : int
{
    none = 0,
    boundary = 1,  ///< between two touching markers (contiguous lanes)
    startEdge = 2,
    endEdge = 3,
    body = 4
};

/** A hit-test result: the marker (null for a miss), the zone and, for a boundary, the second marker. */
struct MarkerHit
{
    GenericMarker* marker = nullptr;
    MarkerHitZone zone = MarkerHitZone::none;
    GenericMarker* neighbour = nullptr;

    bool isHit() const noexcept { return zone != MarkerHitZone::none; }
};
