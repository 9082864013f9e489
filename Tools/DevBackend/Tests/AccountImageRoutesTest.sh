#!/usr/bin/env bash
# The development backend's display-name and external-auth-type look-ups and its image service
# answer the owner's token in the forms the clients read, refuse without a token, and answer
# unknown names with the backend's 404 error body.
#
#   AccountImageRoutesTest.sh BUILD_DIR
set -euo pipefail

. "$(dirname "$0")/BackendTestLib.sh"
backend_test_init "${1:-}" account-image-routes
write_credentials "client game:$SECRET" "account acc1:Ana Lee:ana@kovo.test:pw-ana-$SECRET" "account acc2:Bo:bo@kovo.test:pw-bo-$SECRET"
start_backend

ANA=$(grant game "grant_type=password&username=ana@kovo.test&password=pw-ana-$SECRET")
CLIENT=$(grant game grant_type=client_credentials)
[ -n "$ANA" ] && [ -n "$CLIENT" ] || { echo "FAIL: no tokens to test with"; exit 1; }
curl -s -o /dev/null -H "Authorization: bearer $ANA" -H 'Content-Type: application/json' \
  -d '{"authType":"steamish","externalAuthToken":"ext-1234567890"}' "$BASE/account/api/public/account/acc1/externalAuths"

# name | path | token | expected "STATUS ERRORCODE" | what the body must hold (a fixed string)
while IFS='|' read -r name path token want holds; do
  [ -n "$name" ] || continue
  auth=()
  [ -n "${!token:-}" ] && auth=(-H "Authorization: bearer ${!token}")
  status=$(curl -s -o "$WORK/body" -w '%{http_code}' "${auth[@]}" "$BASE$path")
  code=$(error_code "$WORK/body")
  [ "$status $code" = "$want" ] || fail "$name: got \"$status $code\", expected \"$want\""
  [ -z "$holds" ] || grep -qF -- "$holds" "$WORK/body" || fail "$name: the answer lacks $holds: $(head -c 300 "$WORK/body")"
  case "$want" in
    4*) grep -q '"numericErrorCode":[0-9]' "$WORK/body" && grep -q '"originatingService":"' "$WORK/body" || fail "$name: not the backend's error body" ;;
  esac
done <<EOF
a display name|/account/api/public/account/displayName/Ana%20Lee|ANA|200 |"id":"acc1"
a display name in another case|/account/api/public/account/displayName/ana%20lee|CLIENT|200 |"id":"acc1"
a display name without a token|/account/api/public/account/displayName/Bo|NONE|401 common.authentication.token_verification_failed|
an email is no display name|/account/api/public/account/displayName/bo@kovo.test|ANA|404 account.account_not_found|
an unknown display name|/account/api/public/account/displayName/Nobody|ANA|404 account.account_not_found|
an external auth by type|/account/api/public/account/acc1/externalAuths/steamish|ANA|200 |[{"dravikId":"acc1","externalAccounts":[{"type":"steamish","externalId":"ext-1234567890"
an external auth without a token|/account/api/public/account/acc1/externalAuths/steamish|NONE|401 common.authentication.token_verification_failed|
another account's external auth|/account/api/public/account/acc2/externalAuths/steamish|ANA|403 common.missing_permission|
an unknown external auth type|/account/api/public/account/acc1/externalAuths/nosuchtype|ANA|404 account.external_auth_not_found|
the image types|/imageservice/api/public/imagetypes|CLIENT|200 |{"typeName":"avatar","dimensions":[{"default":true,"height":64,"width":64,"size":"small"}
the image types without a token|/imageservice/api/public/imagetypes|NONE|401 common.authentication.token_verification_failed|
an avatar by account|/imageservice/api/public/lookup/avatar/acc2|CLIENT|200 |PNG
an avatar of a size|/imageservice/api/public/lookup/avatar/acc2/sizes/large|CLIENT|200 |PNG
a look-up's metadata|/imageservice/api/public/lookup/avatar/acc1/metadata|CLIENT|200 |{"images":[{"imageId":"avatar-default"
a look-up without a token|/imageservice/api/public/lookup/avatar/acc2|NONE|401 common.authentication.token_verification_failed|
an unknown image type|/imageservice/api/public/lookup/nosuchtype/acc2/metadata|CLIENT|404 imageservice.image_type_not_found|
an unknown look-up|/imageservice/api/public/lookup/avatar/nobody|CLIENT|404 imageservice.lookup_not_found|
a size the type lacks|/imageservice/api/public/lookup/avatar/acc2/sizes/wide|CLIENT|404 imageservice.size_not_found|
a source image|/imageservice/api/public/sources/banner-default|CLIENT|200 |PNG
a source image of a size|/imageservice/api/public/sources/banner-default/sizes/wide|CLIENT|200 |PNG
a source image's metadata|/imageservice/api/public/sources/banner-default/default/metadata|CLIENT|200 |"dimensions":[{"default":true,"height":256,"width":1024,"size":"wide"}]
a source image's metadata without a token|/imageservice/api/public/sources/banner-default/default/metadata|NONE|401 common.authentication.token_verification_failed|
an unknown source image|/imageservice/api/public/sources/nosuchimage|CLIENT|404 imageservice.image_not_found|
a source image under another type's look-up|/imageservice/api/public/sources/banner-default/acc1/metadata|CLIENT|404 imageservice.lookup_not_found|
EOF

[ "$failures" = 0 ] || exit 1
echo "ok: the account look-ups and the image service answer, refuse and 404 as the backend does"
