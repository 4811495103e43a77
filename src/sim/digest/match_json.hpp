#pragma once
// JSON values of match records for the state documents, the gates and the
// reports. Objects are key-ordered maps, so members come out in ascending
// byte order of their keys whatever the field order; f32 values are written
// as their widened double and non-finite numbers as null.
#include <nlohmann/json_fwd.hpp>

#include "data/kinds.hpp"

namespace pel::sim {

struct Stats;
struct AttackPlan;
struct Territory;
struct Sector;
struct QueuedWave;
struct CatView;
struct OrderLogEntry;

nlohmann::json to_json_value(const Stats& s);
nlohmann::json to_json_value(const AttackPlan& a);
nlohmann::json to_json(const Territory& t);
nlohmann::json to_json(const Sector& s);
nlohmann::json to_json(const CatView& c);
// The lower-case phase name ("sleep").
nlohmann::json to_json(data::Phase p);
// The variant name ("Network").
nlohmann::json to_json_value(data::OrderSource s);
nlohmann::json to_json_value(const OrderLogEntry& e);
nlohmann::json to_json_value(const QueuedWave& w);

}  // namespace pel::sim
