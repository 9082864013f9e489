#!/usr/bin/env bash
# The development backend's social routes refuse what the real backend refuses, with its status
# and error code (missing tokens, another account's data, unknown accounts, sessions and groups,
# a full session, an invite-only group), keep cloud files byte for byte with their hashes, and
# match matchmaking searches on their criteria. (The demo scenario runs the successful paths.)
#
#   SocialRoutesTest.sh BUILD_DIR
set -euo pipefail

. "$(dirname "$0")/BackendTestLib.sh"
backend_test_init "${1:-}" social-routes
write_credentials "client game:$SECRET" "client server:$SECRET" "account acc1:Ana:ana@kovo.test:pw-ana-$SECRET" \
  "account acc2:Bo:bo@kovo.test:pw-bo-$SECRET" "account acc3:Cy:cy@kovo.test:pw-cy-$SECRET"
start_backend

ANA=$(grant game "grant_type=password&username=ana@kovo.test&password=pw-ana-$SECRET")
BO=$(grant game "grant_type=password&username=bo@kovo.test&password=pw-bo-$SECRET")
CY=$(grant game "grant_type=password&username=cy@kovo.test&password=pw-cy-$SECRET")
SERVER=$(grant server grant_type=client_credentials)
OTHER_SERVER=$(grant game grant_type=client_credentials)
[ -n "$ANA" ] && [ -n "$BO" ] && [ -n "$CY" ] && [ -n "$SERVER" ] && [ -n "$OTHER_SERVER" ] || { echo "FAIL: no tokens to test with"; exit 1; }

# A session of the server's with two public slots, advertised with a playlist.
SESSION_DOC='{"ownerId":"server","ownerName":"[DS]test","serverName":"[DS]test","maxPublicPlayers":2,"maxPrivatePlayers":0,"shouldAdvertise":true,"allowJoinInProgress":true,"isDedicated":true,"usesStats":false,"allowInvites":true,"usesPresence":false,"allowJoinViaPresence":false,"allowJoinViaPresenceFriendsOnly":false,"buildUniqueId":"7","attributes":{"PLAYLIST_s":"duos","ROUNDS_i":3},"serverPort":7777,"openPrivatePlayers":0,"openPublicPlayers":2}'
expect "create a session" "200 " POST /qo/api/matchmaking/session "$SERVER" "$SESSION_DOC"
SESSION=$(json_field id)
[ -n "$SESSION" ] || fail "the created session has no id"
# A group of Ana's, open to invitations only.
expect "create a group" "200 " POST /qo/api/v1/groups/in/vostrel "$ANA" '{"name":"Crew","namespace":"vostrel","motto":"","lang":"en","description":"","inviteOnly":true}'
GROUP=$(json_field id)
[ -n "$GROUP" ] || fail "the created group has no id"

LONG_NAME=$(printf 'n%.0s' $(seq 256))
# name | expected status and code | method | path | token | body
while IFS='|' read -r name want method path token body; do
  [ -n "$name" ] || continue
  expect "$name" "$want" "$method" "$path" "${!token:-}" "$body"
done <<EOF
friends without a token|401 common.authentication.token_verification_failed|GET|/friends/api/public/friends/acc1|NONE|
another account's friends|403 common.missing_permission|GET|/friends/api/public/friends/acc2|ANA|
inviting oneself|400 friends.self_friendship|POST|/friends/api/public/friends/acc1/acc1|ANA|
inviting an unknown account|404 friends.account_not_found|POST|/friends/api/public/friends/acc1/nobody|ANA|
an invitation|204 |POST|/friends/api/public/friends/acc1/acc2|ANA|
the same invitation again|409 friends.friend_request_already_sent|POST|/friends/api/public/friends/acc1/acc2|ANA|
ending a friendship that does not exist|404 friends.friendship_not_found|DELETE|/friends/api/public/friends/acc1/acc3|ANA|
blocking|204 |POST|/friends/api/public/blocklist/acc3/acc1|CY|
inviting one who blocks you|403 friends.blocked|POST|/friends/api/public/friends/acc1/acc3|ANA|
unblocking one not blocked|404 friends.not_blocked|DELETE|/friends/api/public/blocklist/acc1/acc3|ANA|
another account's recent players|403 common.missing_permission|GET|/friends/api/public/list/vostrel/acc2/recentPlayers|ANA|
another account's cloud file|403 common.missing_permission|GET|/qo/api/cloudstorage/user/acc2/save.bin|ANA|
a cloud file that does not exist|404 cloudstorage.file_not_found|GET|/qo/api/cloudstorage/user/acc1/none.bin|ANA|
a cloud file name beyond 255 bytes|400 cloudstorage.invalid_filename|PUT|/qo/api/cloudstorage/user/acc1/$LONG_NAME|ANA|x
a session that does not exist|404 modules.matchmaking.unknown_session|GET|/qo/api/matchmaking/session/nosuchsession|ANA|
another client's heartbeat|403 common.missing_permission|POST|/qo/api/matchmaking/session/$SESSION/heartbeat|OTHER_SERVER|
the host's heartbeat|204 |POST|/qo/api/matchmaking/session/$SESSION/heartbeat|SERVER|
more players than slots|400 modules.matchmaking.too_many_players|POST|/qo/api/matchmaking/session/$SESSION/players|SERVER|{"publicPlayers":["acc1","acc2","acc3"],"privatePlayers":[]}
joining for another account|403 common.missing_permission|POST|/qo/api/matchmaking/session/$SESSION/join?accountId=acc2|ANA|
an invite from outside the session|403 modules.matchmaking.not_in_session|POST|/qo/api/matchmaking/session/$SESSION/invite|ANA|["acc2"]
a client inviting into a group|403 common.missing_permission|POST|/qo/api/v1/groups/$GROUP/invitations/acc2|SERVER|
a member who is no admin inviting|403 groups.not_an_admin|POST|/qo/api/v1/groups/$GROUP/invitations/acc3|BO|
accepting an invitation never sent|404 groups.request_not_found|POST|/qo/api/v1/groups/$GROUP/invitations/acc2/accept|BO|
applying to an invite-only group|400 groups.cannot_apply|POST|/qo/api/v1/groups/$GROUP/applications/acc2|BO|
a group that does not exist|404 groups.group_not_found|GET|/qo/api/v1/groups/nosuchgroup|ANA|
another account's memberships|403 common.missing_permission|GET|/qo/api/v1/user/in/vostrel/acc2/membership|ANA|
another account's inbox|403 common.missing_permission|GET|/qo/api/messaging/acc2/inbox|ANA|
a message to an unknown account|404 messaging.account_not_found|POST|/qo/api/messaging/acc1/outbox|ANA|{"type":"gg","toAccountIds":["nobody"],"fromName":"Ana","body":"AAAA"}
a message that does not exist|404 messaging.message_not_found|GET|/qo/api/messaging/acc1/inbox/nosuchmessage|ANA|
EOF

# Cloud files keep their bytes (NULs and all) and are listed with their own hashes; a game
# server reads a player's file, and the quota holds.
head -c 3000 /dev/urandom >"$WORK/save.bin"
printf '\0\0\0' >>"$WORK/save.bin"
curl -s -o /dev/null -X PUT -H "Authorization: bearer $ANA" --data-binary @"$WORK/save.bin" "$BASE/qo/api/cloudstorage/user/acc1/save.bin"
curl -s -H "Authorization: bearer $SERVER" -o "$WORK/back.bin" "$BASE/qo/api/cloudstorage/user/acc1/save.bin"
cmp -s "$WORK/save.bin" "$WORK/back.bin" || fail "the cloud file read back by the server differs from the one written"
call GET /qo/api/cloudstorage/user/acc1 "$ANA" "" >/dev/null
[ "$(json_field hash)" = "$(sha1sum "$WORK/save.bin" | cut -d' ' -f1)" ] || fail "the listed SHA-1 is not the file's"
[ "$(json_field hash256)" = "$(sha256sum "$WORK/save.bin" | cut -d' ' -f1)" ] || fail "the listed SHA-256 is not the file's"
head -c $((16 * 1024 * 1024)) /dev/zero >"$WORK/big.bin"
got=$(curl -s -o "$WORK/body" -w '%{http_code}' -X PUT -H "Authorization: bearer $ANA" --data-binary @"$WORK/big.bin" "$BASE/qo/api/cloudstorage/user/acc1/big.bin")
[ "$got" = 413 ] || fail "a file beyond the quota: got $got, expected 413"

# Matchmaking searches match on their criteria: name | criteria and settings | whether found
while IFS='|' read -r name request found; do
  [ -n "$name" ] || continue
  call POST /qo/api/matchmaking/session/matchMakingRequest "$ANA" "{$request,\"maxResults\":10}" >/dev/null
  if grep -q "\"id\":\"$SESSION\"" "$WORK/body"; then got=yes; else got=no; fi
  [ "$got" = "$found" ] || fail "search \"$name\": found=$got, expected $found"
done <<EOF
the playlist|"criteria":[{"type":"EQUAL","key":"PLAYLIST_s","value":"duos"}],"buildUniqueId":"7"|yes
another playlist|"criteria":[{"type":"EQUAL","key":"PLAYLIST_s","value":"solos"}],"buildUniqueId":"7"|no
playlists in a list|"criteria":[{"type":"IN","key":"PLAYLIST_s","value":["solos","duos"]}],"buildUniqueId":"7"|yes
playlists not in a list|"criteria":[{"type":"NOT_IN","key":"PLAYLIST_s","value":["duos"]}],"buildUniqueId":"7"|no
more rounds than it has|"criteria":[{"type":"GREATER_THAN","key":"ROUNDS_i","value":3}],"buildUniqueId":"7"|no
at most its rounds|"criteria":[{"type":"LESS_THAN_OR_EQUAL","key":"ROUNDS_i","value":3}],"buildUniqueId":"7"|yes
an attribute it lacks|"criteria":[{"type":"EQUAL","key":"MODE_s","value":"x"}],"buildUniqueId":"7"|no
another build|"criteria":[],"buildUniqueId":"8"|no
dedicated only|"criteria":[],"requireDedicated":true,"buildUniqueId":"7"|yes
more open slots than it has|"criteria":[],"openPlayersRequired":3,"buildUniqueId":"7"|no
empty sessions only|"criteria":[],"maxCurrentPlayers":0,"buildUniqueId":"7"|yes
EOF
# Registered players fill the slots and become each other's recent players.
expect "registering two players" "200 " POST "/qo/api/matchmaking/session/$SESSION/players" "$SERVER" '{"publicPlayers":["acc1","acc2"],"privatePlayers":[]}'
grep -q '"openPublicPlayers":0' "$WORK/body" || fail "two players in two slots leave open slots"
expect "Ana's recent players" "200 " GET /friends/api/public/list/vostrel/acc1/recentPlayers "$ANA" ""
grep -q '"accountId":"acc2"' "$WORK/body" || fail "a player registered with Ana is not among her recent players"
expect "a full session's join" "400 modules.matchmaking.session_full" POST "/qo/api/matchmaking/session/$SESSION/join?accountId=acc3" "$CY" ""
expect "the friend look-up" "200 " GET /qo/api/matchmaking/session/findPlayer/acc2 "$ANA" ""
grep -q "\"id\":\"$SESSION\"" "$WORK/body" || fail "the friend look-up does not find the session its player is in"

[ "$failures" = 0 ] || exit 1
echo "ok: the social routes refuse as the backend does, keep cloud bytes and hashes, and match searches"
