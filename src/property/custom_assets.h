// Custom assets: possessions valued by hand (vehicles, luxury goods, loans made to others,
// electronics), each belonging to a manual extension, with free fields, their own
// reminders and an optional link to a property or another custom asset.
//
// Contract:
// - A custom asset in a response: id, ext_id, name, value_thb, income_monthly, notes,
//   custom_fields ({} when unset), custom_reminders ({} when unset), linked_type,
//   linked_id, linked_label, include_in_networth (false only when stored false), is_active.
// - Deleting one deletes the expenses linked to it and unlinks the custom assets that
//   point at it, in one transaction. Every write drops the holdings caches.
// - asset_events: the dated items of the calendar from today − 31 days to today + 400
//   days: custom assets' reminders and expiry fields, liabilities' payoff and instalments,
//   reminders, then receivable dots, each {date, label}, in that order (not by date).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "context/app.h"
#include "core/json.h"
#include "property/links.h"
#include "property/rows.h"

namespace nuvra {

Json custom_asset_json(const CustomAsset& asset, const LinkLabels& labels);
std::vector<CustomAsset> list_custom_assets(Session& session, const std::optional<std::string>& ext_id);
std::vector<CustomAsset> linked_custom_assets(Session& session, const std::string& linked_type, std::int64_t linked_id);
Json custom_asset_link_targets(Session& session, std::optional<std::int64_t> exclude_id);
CustomAsset create_custom_asset(App& app, Session& session, const Json& request);
CustomAsset update_custom_asset(App& app, Session& session, std::int64_t id, const Json& request);
void delete_custom_asset(App& app, Session& session, std::int64_t id);

Json asset_events(Session& session, CivilDate today);

}  // namespace nuvra
