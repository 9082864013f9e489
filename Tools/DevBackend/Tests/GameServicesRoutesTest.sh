#!/usr/bin/env bash
# The development backend's game-service routes refuse what the real backend refuses, with its
# status and error code: missing tokens, another account's token, unknown offers, tickets and
# profiles, bad amounts and payments, orders in the wrong state, a wallet that cannot pay; and
# the STOMP broker's login and access questions get the answers that keep users to their own
# notifications. (The demo scenario runs the successful paths end to end.)
#
#   GameServicesRoutesTest.sh BUILD_DIR
set -euo pipefail

. "$(dirname "$0")/BackendTestLib.sh"
backend_test_init "${1:-}" game-routes
write_credentials "client game:$SECRET" "account acc1:Ana:ana@kovo.test:pw-ana-$SECRET" "account acc2:Bo:bo@kovo.test:pw-bo-$SECRET"
start_backend

ANA=$(grant game "grant_type=password&username=ana@kovo.test&password=pw-ana-$SECRET")
BO=$(grant game "grant_type=password&username=bo@kovo.test&password=pw-bo-$SECRET")
SERVER=$(grant game grant_type=client_credentials)
[ -n "$ANA" ] && [ -n "$BO" ] && [ -n "$SERVER" ] || { echo "FAIL: no tokens to test with"; exit 1; }

ORDER_BODY='{"lineOffers":[{"offerId":"offer-boost-pack","namespace":"vostrel","quantity":1}]}'
# name | expected status and code | method | path | token | body
while IFS='|' read -r name want method path token body; do
  expect "$name" "$want" "$method" "$path" "${!token:-}" "$body"
done <<EOF
status without a token|401 common.authentication.token_verification_failed|GET|/qo/api/service/bulk/status?serviceId=vostrel|NONE|
status without a service id|400 common.json_parse_error|GET|/qo/api/service/bulk/status|ANA|
price for another account|403 common.missing_permission|POST|/launcher/api/shared/offers/price|ANA|{"accountId":"acc2","lineOffers":[]}
price without line offers|400 common.json_parse_error|POST|/launcher/api/shared/offers/price|ANA|{"accountId":"acc1"}
another account's billing|403 common.missing_permission|GET|/launcher/api/public/payment/accounts/acc2/billingaccounts|ANA|
another account's wallet|403 common.missing_permission|GET|/launcher/api/public/accounts/acc2/wallet?currencyCode=USD|ANA|
a wallet in another currency|204 |GET|/launcher/api/public/accounts/acc1/wallet?currencyCode=EUR|ANA|
an order for another account|403 common.missing_permission|POST|/launcher/api/shared/accounts/acc2/orders|ANA|$ORDER_BODY
an order by the server's client token|403 common.missing_permission|POST|/launcher/api/shared/accounts/acc1/orders|SERVER|$ORDER_BODY
an order of an unknown offer|404 orderprocessor.offer_not_found|POST|/launcher/api/shared/accounts/acc1/orders|ANA|{"lineOffers":[{"offerId":"nope","namespace":"vostrel","quantity":1}]}
an order in another namespace|404 orderprocessor.offer_not_found|POST|/launcher/api/shared/accounts/acc1/orders|ANA|{"lineOffers":[{"offerId":"offer-boost-pack","namespace":"other","quantity":1}]}
an order of quantity 0|400 common.json_parse_error|POST|/launcher/api/shared/accounts/acc1/orders/preview|ANA|{"lineOffers":[{"offerId":"offer-boost-pack","namespace":"vostrel","quantity":0}]}
an order without line offers|400 common.json_parse_error|POST|/launcher/api/shared/accounts/acc1/orders|ANA|{"lineOffers":[]}
an unknown order|404 orderprocessor.order_not_found|GET|/launcher/api/shared/accounts/acc1/orders/nope|ANA|
an unknown waiting-room ticket|404 waitingroom.ticket_not_found|GET|/waitingroom/api/waitingroom?ticket=nope|NONE|
another account's profile|403 common.missing_permission|POST|/qo/api/game/profile/acc2/client/QueryProfile?profileId=profile0|ANA|{}
an unknown profile|404 modules.profiles.profile_not_found|POST|/qo/api/game/profile/acc1/client/QueryProfile?profileId=profile9|ANA|{}
a server's command on the client route|400 modules.profiles.operation_forbidden|POST|/qo/api/game/profile/acc1/client/GrantXP?profileId=profile0|ANA|{"xpAmount":5}
a server's command with a user token|403 common.missing_permission|POST|/qo/api/game/profile/acc1/dedicated_server/GrantXP?profileId=profile0|ANA|{"xpAmount":5}
negative stars|400 common.json_parse_error|POST|/qo/api/game/profile/acc1/client/SetStars?profileId=profile0|ANA|{"newGoldStars":-1,"newBlueStars":2}
an avatar that is none|400 common.json_parse_error|POST|/qo/api/game/profile/acc1/client/SetAvatarAndFlag?profileId=profile0|ANA|{"newAvatar":"x","newFlag":"Velmar"}
another account's voice token|403 common.missing_permission|POST|/qo/api/game/voice/acc2/token|ANA|{}
a voice channel name with a path|400 common.json_parse_error|POST|/qo/api/game/voice/acc1/token|ANA|{"channel":"../x"}
a notification for another account|403 common.missing_permission|POST|/qo/api/game/notify/acc2|ANA|{"message":"hi"}
a notification without a message|400 common.json_parse_error|POST|/qo/api/game/notify/acc1|ANA|{}
a notification without a broker|503 common.service_unavailable|POST|/qo/api/game/notify/acc1|ANA|{"message":"hi"}
EOF

# An order's life: fulfilment only once paid, payment only with the account's own billing
# account and for the whole total, and only while the wallet holds enough.
order_id() { printf '%s' "$1" | sed -n 's/.*"orderId":"\([^"]*\)".*/\1/p'; }
ORDERS=/launcher/api/shared/accounts/acc1/orders
created=$(curl -s -X POST -H "Authorization: bearer $ANA" --data-binary "$ORDER_BODY" "$BASE$ORDERS")
ID=$(order_id "$created")
BILLING=$(printf '%s' "$created" | sed -n 's/.*"billingAccountId":"\([^"]*\)".*/\1/p')
[ -n "$ID" ] && [ -n "$BILLING" ] || fail "no order to test with: $created"
expect "fulfilment before payment" "409 orderprocessor.order_status_conflict" POST "$ORDERS/$ID/fulfill" "$ANA" ""
expect "checkout with another account's token" "403 common.missing_permission" POST "$ORDERS/$ID/checkout" "$BO" '{}'
expect "the order under another account" "404 orderprocessor.order_not_found" POST "/launcher/api/shared/accounts/acc2/orders/$ID/checkout" "$BO" '{}'
expect "payment from another billing account" "400 payment.billing_account_not_found" POST "$ORDERS/$ID/checkout" "$ANA" \
  '{"paymentItems":[{"billingAccountId":"nope","amount":399}]}'
expect "payment short of the total" "400 common.json_parse_error" POST "$ORDERS/$ID/checkout" "$ANA" \
  "{\"paymentItems\":[{\"billingAccountId\":\"$BILLING\",\"amount\":1}]}"
expect "a free checkout of a priced order" "400 common.json_parse_error" POST "$ORDERS/$ID/freePurchase" "$ANA" '{}'
expect "payment of the total" "200 " POST "$ORDERS/$ID/checkout" "$ANA" "{\"paymentItems\":[{\"billingAccountId\":\"$BILLING\",\"amount\":399}]}"
expect "a second payment" "409 orderprocessor.order_status_conflict" POST "$ORDERS/$ID/checkout" "$ANA" \
  "{\"paymentItems\":[{\"billingAccountId\":\"$BILLING\",\"amount\":399}]}"
expect "fulfilment once paid" "200 " POST "$ORDERS/$ID/fulfill" "$ANA" ""
# 25.00 less 3.99 leaves 21.01: five outfits (49.95) are more than the wallet holds.
big=$(curl -s -X POST -H "Authorization: bearer $ANA" --data-binary \
  '{"lineOffers":[{"offerId":"offer-duo-outfits","namespace":"vostrel","quantity":5}]}' "$BASE$ORDERS")
expect "a payment the wallet cannot make" "402 payment.insufficient_funds" POST "$ORDERS/$(order_id "$big")/checkout" "$ANA" \
  "{\"paymentItems\":[{\"billingAccountId\":\"$BILLING\",\"amount\":4995}]}"
[ "$(curl -s -H "Authorization: bearer $ANA" "$BASE/launcher/api/public/accounts/acc1/wallet?currencyCode=USD")" = '{"currency":"USD","totalBalance":2101}' ] ||
  fail "the wallet does not hold 21.01 after one purchase and one refused payment"

# The waiting room: a ticket is let in only with its own cookie, and only once.
headers="$WORK/room.headers"
ticket=$(curl -s -D "$headers" "$BASE/waitingroom/api/waitingroom" | sed -n 's/.*"ticketId":"\([^"]*\)".*/\1/p')
cookie=$(sed -n 's/^Set-Cookie: \([^;]*\);.*/\1/ip' "$headers" | tr -d '\r')
[ -n "$ticket" ] && [ -n "$cookie" ] || fail "the room gave no ticket and cookie"
room() { curl -s -o /dev/null -w '%{http_code}' -H "Cookie: $1" "$BASE/waitingroom/api/waitingroom?ticket=$ticket"; }
[ "$(room "kovo-room=stolen")" = 403 ] || fail "a ticket was taken with another cookie"
[ "$(room "$cookie")" = 204 ] || fail "a ticket with its cookie was not let in"
[ "$(room "$cookie")" = 404 ] || fail "a ticket was let in twice"

# The broker's questions: a login is an account id with a live token of that account; a user
# reads only its own notifications and writes none; unknown users get nothing.
while IFS='|' read -r name want path; do
  got=$(curl -s "$BASE/stomp-auth/$path")
  [ "$got" = "$want" ] || fail "broker asks $name: got \"$got\", expected \"$want\""
done <<EOF
a login with the account's token|allow|user?username=acc1&password=$ANA
a login with another account's token|deny|user?username=acc2&password=$ANA
a login with no token|deny|user?username=acc1&password=
a login with a made-up token|deny|user?username=acc1&password=nope
the backend's login with a wrong passcode|deny|user?username=devbackend-push&password=$ANA
the server's client token as a user|deny|user?username=acc1&password=$SERVER
a known user's virtual host|allow|vhost?username=acc1&vhost=127.0.0.1
another virtual host|deny|vhost?username=acc1&vhost=other
an unknown user's virtual host|deny|vhost?username=nobody&vhost=/
reading the topic exchange|allow|resource?username=acc1&vhost=127.0.0.1&resource=exchange&name=amq.topic&permission=read
writing the topic exchange|deny|resource?username=acc1&vhost=127.0.0.1&resource=exchange&name=amq.topic&permission=write
a user's own subscription queue|allow|resource?username=acc1&vhost=127.0.0.1&resource=queue&name=amq.gen-1&permission=configure
an unknown user's queue|deny|resource?username=nobody&vhost=127.0.0.1&resource=queue&name=q&permission=read
reading one's own notifications|allow|topic?username=acc1&vhost=127.0.0.1&resource=topic&name=amq.topic&permission=read&routing_key=user.acc1
reading another's notifications|deny|topic?username=acc1&vhost=127.0.0.1&resource=topic&name=amq.topic&permission=read&routing_key=user.acc2
writing one's own notifications|deny|topic?username=acc1&vhost=127.0.0.1&resource=topic&name=amq.topic&permission=write&routing_key=user.acc1
the backend writing a notification|allow|topic?username=devbackend-push&vhost=127.0.0.1&resource=topic&name=amq.topic&permission=write&routing_key=user.acc1
EOF

[ "$failures" = 0 ] || exit 1
echo "ok"
