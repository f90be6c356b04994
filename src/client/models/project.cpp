/*
 * Passes the project, team, group and role records to the record codec's route macro; it holds no
 * logic of its own.
 */
#include "client/models/project.h"

#include "base/record_codec.h"

ORVANE_RECORD_ROUTES(orvane::models::Project);
ORVANE_RECORD_ROUTES(orvane::models::UserGroup);
ORVANE_RECORD_ROUTES(orvane::models::ProjectTeam);
ORVANE_RECORD_ROUTES(orvane::models::Role);
ORVANE_RECORD_ROUTES(orvane::models::RoleHolder);
ORVANE_RECORD_ROUTES(orvane::models::RoleScope);
ORVANE_RECORD_ROUTES(orvane::models::AssignedRole);
