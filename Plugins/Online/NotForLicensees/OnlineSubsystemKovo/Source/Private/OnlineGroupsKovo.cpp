/*
 * Talks to the groups backend over HTTP: it turns group records to and from JSON, fills URL
 * templates, sends requests on behalf of a context user and caches the answers per user. Most
 * operations pick a template, a verb and a cache map and pass them to a shared sender; requests
 * leave through SendGroupsRequest, which either binds a completion or reports a refusal. Getters
 * read the cache only, so the matching query must have completed first. A successful action drops
 * the cached record it made stale, and the getter then returns null until the next query. Limits
 * are shared between users.
 */
#include "OnlineGroupsKovo.h"

#include "KovoQueryResult.h"
#include "OnlineServiceKovoHelpers.h"
#include "OnlineSubsystemKovo.h"
#include "OnlineSubsystemKovoLog.h"
#include "GenericPlatform/GenericPlatformHttp.h"

// ---------------------------------------------------------------------------------------------
// Records

void GroupsKovoJson::SerializeId(FJsonSerializerBase& Serializer, const TCHAR* Name, FUniqueNetIdPtr& Id)
{
	// Loading always puts a new id object in place, with an empty text when the field is missing,
	// so Id is never null afterwards. Whoever held the previous object keeps the old text, unlike
	// in FGroupInfoKovo::Serialize, which rewrites its ids.
	if (Serializer.IsLoading())
	{
		FString Text;
		Serializer.GetObject()->TryGetStringField(Name, Text);
		Id = MakeShared<FStringNetId>(Text);
		return;
	}
	// Serialize takes a reference it could also write to, hence the local copy. A null id is saved
	// as an empty text.
	FString Text = Id.IsValid() ? Id->ToString() : FString();
	Serializer.Serialize(Name, Text);
}

// Leaves an unset date out of saved JSON, so that a placeholder date is never sent as if it were
// real. The check applies to saving only; loading always tries the field.
void GroupsKovoJson::SerializeDate(FJsonSerializerBase& Serializer, const TCHAR* Name, FDateTime& Date)
{
	if (Serializer.IsSaving() && Date == FDateTime())
	{
		return;
	}
	Serializer.Serialize(Name, Date);
}

// Makes a new object on each call instead of sharing one, because the text inside an id can be
// rewritten in place and would then change for every holder.
FUniqueNetIdRef GroupsKovoJson::EmptyId()
{
	return MakeShared<FStringNetId>(FString());
}

// KeyText serves as the group's id until a loaded "id" overwrites it. Both ids are created here,
// even if empty, because Serialize dereferences them without a check.
FGroupInfoKovo::FGroupInfoKovo(const FString& KeyText)
	: GroupId(MakeShared<FStringNetId>(KeyText))
	, Owner(MakeShared<FStringNetId>(FString()))
{
}

// The same calls load and save, depending on the serializer. With bFlatObject the braces are left
// out, so the fields land in an object the caller has already opened. When loading, a text field
// missing from the answer keeps its present value, which is how the id given to the constructor
// survives an answer without "id".
void FGroupInfoKovo::Serialize(FJsonSerializerBase& Serializer, bool bFlatObject)
{
	if (!bFlatObject)
	{
		Serializer.StartObject();
	}
	// The ids are rewritten in place: whoever already shares them sees the answered texts.
	Serializer.Serialize(TEXT("id"), GroupId->UniqueNetIdStr);
	Serializer.Serialize(TEXT("namespace"), Namespace);
	Serializer.Serialize(TEXT("name"), DisplayFields.Name);
	Serializer.Serialize(TEXT("motto"), DisplayFields.Motto);
	Serializer.Serialize(TEXT("lang"), DisplayFields.Language);
	Serializer.Serialize(TEXT("description"), DisplayFields.Description);
	Serializer.Serialize(TEXT("owner"), Owner->UniqueNetIdStr);
	Serializer.Serialize(TEXT("inviteOnly"), DisplayFields.bInviteOnly);
	Serializer.Serialize(TEXT("size"), Size);
	GroupsKovoJson::SerializeDate(Serializer, TEXT("createdAt"), CreatedAt);
	GroupsKovoJson::SerializeDate(Serializer, TEXT("updatedAt"), UpdatedAt);
	if (!bFlatObject)
	{
		Serializer.EndObject();
	}
}

// Reads or writes the groups under "elements". Loading appends to SearchResult.Groups without
// emptying it first, so each answer needs a fresh record. A missing "elements" field leaves the
// list as it was and is not treated as an error here.
void FGroupSearchResultKovo::Serialize(FJsonSerializerBase& Serializer, bool bFlatObject)
{
	if (!bFlatObject)
	{
		Serializer.StartObject();
	}
	if (Serializer.IsLoading())
	{
		const TArray<TSharedPtr<FJsonValue>>* Elements = nullptr;
		if (Serializer.GetObject()->TryGetArrayField(TEXT("elements"), Elements))
		{
			for (const TSharedPtr<FJsonValue>& Element : *Elements)
			{
				const TSharedPtr<FJsonObject>* Object = nullptr;
				// A value that is not an object names no group.
				if (Element.IsValid() && Element->TryGetObject(Object))
				{
					// Created with an empty id, since in a search only the element itself can tell
					// which group it is.
					TSharedRef<FGroupInfoKovo> Group = MakeShared<FGroupInfoKovo>(FString());
					Group->FromJson(*Object);
					SearchResult.Groups.Add(Group);
				}
			}
		}
	}
	else
	{
		Serializer.StartArray(TEXT("elements"));
		for (const TSharedRef<const IGroupInfoView>& View : SearchResult.Groups)
		{
			// The downcast relies on each view in the list being an FGroupInfoKovo, as the loading
			// branch guarantees for the groups it adds. Adding another implementation of
			// IGroupInfoView would break it. The const_cast is needed because one non-const
			// Serialize serves both directions; saving does not alter the group.
			const FGroupInfoKovo& Group = static_cast<const FGroupInfoKovo&>(*View);
			const_cast<FGroupInfoKovo&>(Group).Serialize(Serializer, false);
		}
		Serializer.EndArray();
	}
	if (!bFlatObject)
	{
		Serializer.EndObject();
	}
}

// ---------------------------------------------------------------------------------------------
// The service

namespace
{
	// These names label requests in the log and in TrackRequest. They do not map one to one to
	// operations: CancelJoinRequest runs under the JoinGroup name, and LeaveGroup under
	// RemoveUser.
	const FName CreateGroupName(TEXT("OnlineGroups.CreateGroup"));
	const FName FindGroupsName(TEXT("OnlineGroups.FindGroups"));
	const FName QueryGroupInfoName(TEXT("OnlineGroups.QueryGroupInfo"));
	const FName JoinGroupName(TEXT("OnlineGroups.JoinGroup"));
	const FName AcceptInviteName(TEXT("OnlineGroups.AcceptInvite"));
	const FName DeclineInviteName(TEXT("OnlineGroups.DeclineInvite"));
	const FName QueryGroupRosterName(TEXT("OnlineGroups.QueryGroupRoster"));
	const FName QueryUserMembershipName(TEXT("OnlineGroups.QueryUserMembership"));
	const FName QueryOutgoingApplicationsName(TEXT("OnlineGroups.QueryOutgoingApplications"));
	const FName QueryIncomingApplicationsName(TEXT("OnlineGroups.QueryIncomingApplications"));
	const FName QueryOutgoingInvitationsName(TEXT("OnlineGroups.QueryOutgoingInvitations"));
	const FName QueryIncomingInvitationsName(TEXT("OnlineGroups.QueryIncomingInvitations"));
	const FName UpdateGroupInfoName(TEXT("OnlineGroups.UpdateGroupInfo"));
	const FName AcceptUserName(TEXT("OnlineGroups.AcceptUser"));
	const FName DeclineUserName(TEXT("OnlineGroups.DeclineUser"));
	const FName InviteUserName(TEXT("OnlineGroups.InviteUser"));
	const FName CancelInviteName(TEXT("OnlineGroups.CancelInvite"));
	const FName RemoveUserName(TEXT("OnlineGroups.RemoveUser"));
	const FName PromoteUserName(TEXT("OnlineGroups.PromoteUser"));
	const FName DemoteUserName(TEXT("OnlineGroups.DemoteUser"));
	const FName BlockUserName(TEXT("OnlineGroups.BlockUser"));
	const FName UnblockUserName(TEXT("OnlineGroups.UnblockUser"));
	const FName QueryGroupInvitesName(TEXT("OnlineGroups.QueryGroupInvites"));
	const FName QueryGroupRequestsName(TEXT("OnlineGroups.QueryGroupRequests"));
	const FName QueryGroupBlacklistName(TEXT("OnlineGroups.QueryGroupBlacklist"));
	const FName QueryConfigHeadcountName(TEXT("OnlineGroups.QueryConfigHeadcount"));
	const FName QueryConfigMembershipName(TEXT("OnlineGroups.QueryConfigMembership"));
	const FName TransferGroupName(TEXT("OnlineGroups.TransferGroup"));
	const FName DeleteGroupName(TEXT("OnlineGroups.DeleteGroup"));

	// Turns a map lookup into a shared pointer that is null when nothing is cached. The caller
	// shares ownership, and since queries cache a new record instead of changing the old one, a
	// record already handed out stays as it was after a later query or removal.
	template <typename RecordType>
	TSharedPtr<RecordType> FindCached(const TMap<FString, TSharedRef<RecordType>>& Map, const FString& Key)
	{
		const TSharedRef<RecordType>* Found = Map.Find(Key);
		return Found ? TSharedPtr<RecordType>(*Found) : TSharedPtr<RecordType>();
	}

	// The keys under which the two limits are cached. Callers pass the same texts to
	// GetConfigValue, and they also come back as the id in a successful query's result.
	const TCHAR* const HeadcountKey = TEXT("Headcount");
	const TCHAR* const MembershipKey = TEXT("Membership");

	/**
	 * The leading integer of a numeric text (a decimal point ends it), when it fits 32 bits.
	 * A limit that does not fit is refused rather than wrapped.
	 */
	bool ReadConfigInteger(const FString& Text, int32& OutValue)
	{
		// "50.9" gives 50 and "-7" gives -7. A text with no digit before the point, such as ".5",
		// gives 0 and still counts as read. Trailing characters are not checked here, so "12abc"
		// would give 12; the caller has to rule that out with IsNumeric.
		int32 Index = 0;
		bool bNegative = false;
		if (Index < Text.Len() && (Text[Index] == TEXT('+') || Text[Index] == TEXT('-')))
		{
			bNegative = Text[Index] == TEXT('-');
			++Index;
		}
		int64 Value = 0;
		for (; Index < Text.Len() && Text[Index] >= TEXT('0') && Text[Index] <= TEXT('9'); ++Index)
		{
			Value = Value * 10 + (Text[Index] - TEXT('0'));
			// The sign is applied only after the loop, so the bound is one above MAX_int32.
			// "-2147483648" passes here and is valid, while "2147483648" passes here and is
			// refused by the range check below. Testing after each digit also keeps a very long
			// text from overflowing the int64.
			if (Value > static_cast<int64>(MAX_int32) + 1)
			{
				return false;
			}
		}
		Value = bNegative ? -Value : Value;
		if (Value < static_cast<int64>(MIN_int32) || Value > static_cast<int64>(MAX_int32))
		{
			return false;
		}
		OutValue = static_cast<int32>(Value);
		return true;
	}
}

namespace
{
	/** Reads a body's JSON into a record; a bare array is read as {"elements": ...}. */
	bool ParseListResponse(const TSharedPtr<FJsonValue>& Content, FJsonSerializable& Record)
	{
		if (Content.IsValid() && Content->Type == EJson::Array)
		{
			// Wrapping lets the records handle one shape only: [{"id":"a"}] is read as
			// {"elements":[{"id":"a"}]}, so their Serialize methods need no case for a bare array.
			const TSharedRef<FJsonObject> Wrapped = MakeShared<FJsonObject>();
			Wrapped->SetField(TEXT("elements"), Content);
			return Record.FromJson(Wrapped);
		}
		return Record.FromJson(FBaseServiceKovo::GetContentObject(Content));
	}

	/**
	 * A list answer read into its record. The record is read without the id it is cached under:
	 * that is the request's, and the completion gives it.
	 */
	template <typename RecordType>
	struct TGroupListRecords
	{
		/** Whether the answer read as a list (an object, or a bare array). */
		bool bRead = false;
		// Null until ReadGroupListRecords has run. It is set even when the answer did not read, so
		// bRead has to be checked as well before the record is used.
		TSharedPtr<RecordType> Record;
	};

	// Works on its arguments alone and touches neither the cache nor the service, because it is
	// handed to the reader that runs off the game thread. Keep it that way; storing belongs to the
	// completion in SendListQueryFor.
	template <typename RecordType>
	void ReadGroupListRecords(const TSharedPtr<FJsonValue>& Content, const IHttpResponse& /*Response*/, TGroupListRecords<RecordType>& Out)
	{
		const TSharedRef<RecordType> Record = MakeShared<RecordType>(FString());
		Out.bRead = ParseListResponse(Content, *Record);
		Out.Record = Record;
	}

	// Binds a record type to its reading function. SendListQueryFor uses both halves of it:
	// ReadOffGameThread when the request is set up and Take when it completes, and both must name
	// the same RecordType.
	template <typename RecordType>
	using TGroupListRead = TKovoRecordsRead<TGroupListRecords<RecordType>, &ReadGroupListRecords<RecordType>>;

	// The counterpart of TGroupListRecords for a search. It holds the result by value and has no
	// key, because search results are not cached.
	struct FGroupSearchRecords
	{
		/** Whether the answer read as a list of groups. */
		bool bRead = false;
		// FindGroups writes the HTTP status into the SearchResult inside and passes that on to the
		// caller.
		FGroupSearchResultKovo Found;
	};

	void ReadGroupSearchRecords(const TSharedPtr<FJsonValue>& Content, const IHttpResponse& /*Response*/, FGroupSearchRecords& Out)
	{
		Out.bRead = ParseListResponse(Content, Out.Found);
	}

	using FGroupSearchRead = TKovoRecordsRead<FGroupSearchRecords, &ReadGroupSearchRecords>;
}

// ConfigValues is created once here and handed to each user cache, so all of them point to the
// same map. The URL members get their default templates, relative to the base URL; the words after
// a backtick are placeholders that BuildNamespaceUrl, BuildGroupUserUrl and FindGroups fill in.
// Init can replace each template from the configuration.
FOnlineGroupsKovo::FOnlineGroupsKovo(FOnlineSubsystemKovo* InSubsystem)
	: FGameServiceKovo(InSubsystem, TEXT("OnlineSubsystemKovo.OnlineGroupsKovo"))
	, ConfigValues(MakeShared<TMap<FString, TSharedRef<FGroupConfigValue>>>())
	, GroupsBaseUrl(TEXT("api/v1/groups/in/`ns"))
	, GroupsFindUrl(TEXT("api/v1/groups/in/`ns?q=`query"))
	, UserMembershipUrl(TEXT("api/v1/user/in/`ns/`accountId/membership"))
	, OutgoingApplicationsUrl(TEXT("api/v1/user/in/`ns/`accountId/applications/outgoing"))
	, IncomingApplicationsUrl(TEXT("api/v1/user/in/`ns/`accountId/applications/incoming"))
	, OutgoingInvitationsUrl(TEXT("api/v1/user/in/`ns/`accountId/invitations/outgoing"))
	, IncomingInvitationsUrl(TEXT("api/v1/user/in/`ns/`accountId/invitations/incoming"))
	, GroupUrl(TEXT("api/v1/groups/`groupId"))
	, GroupOwnershipUrl(TEXT("api/v1/groups/`groupId/owner/`accountId"))
	, GroupRosterUrl(TEXT("api/v1/groups/`groupId/members"))
	, GroupRosterUserUrl(TEXT("api/v1/groups/`groupId/members/`accountId"))
	, GroupAdminsUserUrl(TEXT("api/v1/groups/`groupId/admins/`accountId"))
	, InviteUrl(TEXT("api/v1/groups/`groupId/invitations"))
	, InviteUserUrl(TEXT("api/v1/groups/`groupId/invitations/`accountId"))
	, InviteUserAcceptUrl(TEXT("api/v1/groups/`groupId/invitations/`accountId/accept"))
	, InviteUserDeclineUrl(TEXT("api/v1/groups/`groupId/invitations/`accountId/reject"))
	, RequestUrl(TEXT("api/v1/groups/`groupId/applications"))
	, RequestUserUrl(TEXT("api/v1/groups/`groupId/applications/`accountId"))
	, RequestUserAcceptUrl(TEXT("api/v1/groups/`groupId/applications/`accountId/accept"))
	, RequestUserDeclineUrl(TEXT("api/v1/groups/`groupId/applications/`accountId/reject"))
	, BlacklistUrl(TEXT("api/v1/groups/`groupId/blacklist"))
	, BlacklistUserUrl(TEXT("api/v1/groups/`groupId/blacklist/`accountId"))
	, ConfigHeadcountUrl(TEXT("api/v1/config/`ns/limits/headcount"))
	, ConfigMembershipUrl(TEXT("api/v1/config/`ns/limits/membership"))
{
}

// Reads the namespace and the URL templates from the ini section. Operations take the members as
// they find them, so this has to run before the first request if configured values are to count.
void FOnlineGroupsKovo::Init()
{
	FGameServiceKovo::Init();

	// With an override name only the override section is read.
	FString Section = IniSectionName;
	// The override section is called by the base section's name, a space and the override name.
	if (!KovoConfig.OverrideName.IsEmpty())
	{
		Section = Section + TEXT(" ") + KovoConfig.OverrideName;
	}
	OnlineServiceKovo::ReadIniString(Section, TEXT("Namespace"), Namespace);
	// Pairs each ini key with the member it fills. A new template needs a row here besides its
	// default in the constructor, or it cannot be configured.
	const struct
	{
		const TCHAR* Key;
		FString* Value;
	} Templates[] = {
		{TEXT("GroupsBaseUrl"), &GroupsBaseUrl},
		{TEXT("GroupsFindUrl"), &GroupsFindUrl},
		{TEXT("UserMembershipUrl"), &UserMembershipUrl},
		{TEXT("OutgoingApplicationsUrl"), &OutgoingApplicationsUrl},
		{TEXT("IncomingApplicationsUrl"), &IncomingApplicationsUrl},
		{TEXT("OutgoingInvitationsUrl"), &OutgoingInvitationsUrl},
		{TEXT("IncomingInvitationsUrl"), &IncomingInvitationsUrl},
		{TEXT("GroupUrl"), &GroupUrl},
		{TEXT("GroupOwnershipUrl"), &GroupOwnershipUrl},
		{TEXT("GroupRosterUrl"), &GroupRosterUrl},
		{TEXT("GroupRosterUserUrl"), &GroupRosterUserUrl},
		{TEXT("GroupAdminsUserUrl"), &GroupAdminsUserUrl},
		{TEXT("InviteUrl"), &InviteUrl},
		{TEXT("InviteUserUrl"), &InviteUserUrl},
		{TEXT("InviteUserAcceptUrl"), &InviteUserAcceptUrl},
		{TEXT("InviteUserDeclineUrl"), &InviteUserDeclineUrl},
		{TEXT("RequestUrl"), &RequestUrl},
		{TEXT("RequestUserUrl"), &RequestUserUrl},
		{TEXT("RequestUserAcceptUrl"), &RequestUserAcceptUrl},
		{TEXT("RequestUserDeclineUrl"), &RequestUserDeclineUrl},
		{TEXT("BlacklistUrl"), &BlacklistUrl},
		{TEXT("BlacklistUserUrl"), &BlacklistUserUrl},
		{TEXT("ConfigHeadcountUrl"), &ConfigHeadcountUrl},
		{TEXT("ConfigMembershipUrl"), &ConfigMembershipUrl},
	};
	for (const auto& Template : Templates)
	{
		OnlineServiceKovo::ReadIniString(Section, Template.Key, *Template.Value);
	}
}

// Joins the base URL and the template and fills in the namespace. With the namespace "prod",
// api/v1/config/`ns/limits/headcount becomes api/v1/config/prod/limits/headcount under the base
// URL. A template without the placeholder is only joined, which is why BuildGroupUserUrl can run
// all of its templates through here.
FString FOnlineGroupsKovo::BuildNamespaceUrl(const FString& Template) const
{
	FString Url = GetBaseUrl();
	Url /= Template;
	// Encoded as a path segment so that a namespace cannot reach another path or query.
	return Url.Replace(TEXT("`ns"), *OnlineServiceKovo::EncodePathSegment(GetNamespace()), ESearchCase::IgnoreCase);
}

// Fills in the ids on top of the namespace. For group "42" and account "abc",
// api/v1/groups/`groupId/members/`accountId ends as api/v1/groups/42/members/abc. A null id leaves
// its placeholder in the URL, so the caller must pass an id for each placeholder its template
// contains. Both ids are encoded as path segments, as the namespace is.
FString FOnlineGroupsKovo::BuildGroupUserUrl(const FString& Template, const FUniqueNetId* GroupId, const FUniqueNetId* AccountId) const
{
	FString Url = BuildNamespaceUrl(Template);
	if (GroupId)
	{
		Url.ReplaceInline(TEXT("`groupId"), *OnlineServiceKovo::EncodePathSegment(GroupId->ToString()), ESearchCase::IgnoreCase);
	}
	if (AccountId)
	{
		Url.ReplaceInline(TEXT("`accountId"), *OnlineServiceKovo::EncodePathSegment(AccountId->ToString()), ESearchCase::IgnoreCase);
	}
	return Url;
}

// Creates the cache on first use, also when a getter asks, so callers never deal with a missing
// one. What one user was allowed to see is kept apart from other users' records; only the limits
// are shared, through ConfigValues.
FGroupsUserCacheKovoRef FOnlineGroupsKovo::GetUserCache(const FUniqueNetId& ContextUserId)
{
	const FString Key = ContextUserId.ToString();
	if (const FGroupsUserCacheKovoRef* Found = UserCaches.Find(Key))
	{
		return *Found;
	}
	FGroupsUserCacheKovoRef Cache = MakeShared<FGroupsUserCacheKovo, ESPMode::ThreadSafe>(ConfigValues);
	UserCaches.Add(Key, Cache);
	return Cache;
}

// The common way out for all requests. BindCompletion gets the request and the user's cache and
// must bind the completion delegate. After that, either the completion runs with the backend's
// answer or OnRefused runs with the reason why the request could not be sent, not both. OnRefused
// is called from inside this call, so it is up to the callback to defer its report.
void FOnlineGroupsKovo::SendGroupsRequest(FName RequestName, const TCHAR* Verb, const FUniqueNetId& ContextUserId, const FString& Url,
	const FString& Body, const TFunction<void(const TSharedRef<FOnlineHttpRequest>&, const FGroupsUserCacheKovoRef&)>& BindCompletion,
	const FOnGroupsRequestRefused& OnRefused)
{
	FString Error;
	FGroupsUserCacheKovoRef Cache = GetUserCache(ContextUserId);
	TSharedRef<FOnlineHttpRequest> Request = CreateOnlineHttpRequest();
	// Bound before the request is handed over, so that no answer can arrive unheard, and so that
	// Unbind in the refusal branch really removes the completion.
	BindCompletion(Request, Cache);
	Request->SetURL(Url);
	Request->SetVerb(Verb);
	Request->SetHeader(TEXT("Content-Type"), TEXT("application/json"));
	// An empty Body means that no content is set at all; the GET queries and the actions rely on
	// this.
	if (!Body.IsEmpty())
	{
		Request->SetContentAsString(Body);
	}
	KOVO_LOG(Verbose, TEXT("Starting %s request."), *RequestName.ToString());
	if (!KovoSubsystem->ProcessRequestAsUser(*this, ContextUserId, Request, Error))
	{
		// The refused request is cancelled and would still complete, without an answer: the
		// caller hears the subsystem's reason instead, once.
		Request->OnProcessRequestComplete().Unbind();
		KOVO_LOG(Warning, TEXT("%s request failed. %s"), *RequestName.ToString(), *Error);
		OnRefused(Error);
	}
}

// Gives a refused request the same kind of answer as a failed one: status 0, no id and the reason
// as text. The lambda copies the delegate and the text, because the originals may be gone by the
// next tick.
void FOnlineGroupsKovo::AnswerRefusal(const FOnGroupsRequestDone& OnCompleted, const FString& Error) const
{
	if (OnCompleted.IsBound())
	{
		// Reported on the next tick: the operations return nothing, and a caller must not be
		// called back inside its own call.
		KovoSubsystem->ExecuteNextTick([OnCompleted, Error]() { OnCompleted.ExecuteIfBound(FGroupsRequestResult(0, nullptr, Error)); });
	}
}

// The first step of the completions that expect a JSON answer or only a success. It tracks the
// request, lets the base service judge the connection and the response, and logs the outcome.
// OutContent is optional: queries pass it to get the parsed body, while SendAction leaves it out
// because it needs no content.
bool FOnlineGroupsKovo::ProcessGroupsResponse(FName RequestName, const FHttpRequestPtr& Request, const FHttpResponsePtr& Response, bool bSucceeded, int32& OutStatus,
	TSharedPtr<FJsonValue>* OutContent)
{
	KovoSubsystem->TrackRequest(Request, RequestName);
	FKovoQueryResult Result(false);
	// Result.HttpResult is filled in here and corrected right after. A failed 200 is reported as
	// 0, while a failed 404 stays 404, so callers can still tell the backend's own errors apart.
	const bool bOk = ProcessConnectionStatus(Request, Response, bSucceeded, Result, OutContent);
	// A failed answer never reports a success status: a 200 whose body does not parse is no 200.
	OutStatus = !bOk && Result.HttpResult >= 200 && Result.HttpResult < 300 ? 0 : Result.HttpResult;
	KOVO_LOG(Verbose, TEXT("%s request complete. url=%s code=%d response=%s"), *RequestName.ToString(),
		Request.IsValid() ? *Request->GetURL() : TEXT(""), OutStatus, Response.IsValid() ? *Response->GetContentAsString() : TEXT(""));
	return bOk;
}

// The response body itself serves as the error text, unparsed. The fixed text stands for the case
// where no response arrived.
FString FOnlineGroupsKovo::GetResponseErrorText(const FHttpResponsePtr& Response)
{
	return Response.IsValid() ? Response->GetContentAsString() : FString(TEXT("No HttpResponse"));
}

// The GET shared by all list queries, kept free of the record type: ReadOffGameThread installs the
// typed reader and StoreRecord puts the typed record into the cache. KeyText is the id the list is
// cached under, a group's or a user's depending on the query, and success reports it back so that
// the caller can pass it to the matching getter.
void FOnlineGroupsKovo::SendListQuery(FName RequestName, const FUniqueNetId& ContextUserId, const FString& Url, const FString& KeyText,
	const FOnGroupsRequestDone& OnCompleted, void (*ReadOffGameThread)(IHttpRequest&), const FStoreGroupsRecord& StoreRecord)
{
	SendGroupsRequest(RequestName, TEXT("GET"), ContextUserId, Url, FString(),
		[this, RequestName, KeyText, OnCompleted, ReadOffGameThread, StoreRecord](const TSharedRef<FOnlineHttpRequest>& Request, const FGroupsUserCacheKovoRef& Cache) {
			ReadOffGameThread(*Request);
			// Bound weakly, so the completion does not run once the service is gone; that is what
			// allows it to use this. The cache is captured as a shared reference and is the one
			// that was current when the request was sent.
			Request->OnProcessRequestComplete().BindWeakLambda(this,
				[this, RequestName, KeyText, OnCompleted, StoreRecord, Cache](FHttpRequestPtr Req, FHttpResponsePtr Response, bool bSucceeded) {
					int32 Status = 0;
					TSharedPtr<FJsonValue> Content;
					if (!ProcessGroupsResponse(RequestName, Req, Response, bSucceeded, Status, &Content))
					{
						OnCompleted.ExecuteIfBound(FGroupsRequestResult(Status, nullptr, GetResponseErrorText(Response)));
						return;
					}
					// Storing comes before the caller is told, so a getter called from inside
					// OnCompleted already finds the new list. When StoreRecord returns false,
					// nothing was cached and an older list stays in place.
					if (!StoreRecord(Cache, Response, Content, KeyText))
					{
						const FString Error = FString::Printf(TEXT("Invalid response payload=%s"), *Response->GetContentAsString());
						KOVO_LOG(Warning, TEXT("%s request failed. %s"), *RequestName.ToString(), *Error);
						// A 200 whose body does not read is no success: no status, as for a search.
						OnCompleted.ExecuteIfBound(FGroupsRequestResult(0, nullptr, Error));
						return;
					}
					OnCompleted.ExecuteIfBound(FGroupsRequestResult(Status, MakeShared<FStringNetId>(KeyText)));
				});
		},
		[this, OnCompleted](const FString& Error) { AnswerRefusal(OnCompleted, Error); });
}

// Supplies the typed parts of SendListQuery. The pointer to member chooses the cache map and at
// the same time fixes RecordType, so the reader, the record and the map always agree; an operation
// only has to name the map.
template <typename RecordType>
void FOnlineGroupsKovo::SendListQueryFor(FName RequestName, const FUniqueNetId& ContextUserId, const FString& Url, const FString& KeyText,
	TMap<FString, TSharedRef<RecordType>> FGroupsUserCacheKovo::*Map, const FOnGroupsRequestDone& OnCompleted)
{
	SendListQuery(RequestName, ContextUserId, Url, KeyText, OnCompleted, &TGroupListRead<RecordType>::ReadOffGameThread,
		[Map](const FGroupsUserCacheKovoRef& Cache, const FHttpResponsePtr& Response, const TSharedPtr<FJsonValue>& Content, const FString& Key) {
			TGroupListRecords<RecordType> Read = TGroupListRead<RecordType>::Take(Response, Content);
			if (!Read.bRead || !Read.Record.IsValid())
			{
				return false;
			}
			// Reached only for an answer that read as a list. The id is set before the record is
			// shared through the cache, and Add replaces an earlier record under the same key,
			// while callers holding the earlier one keep it unchanged.
			const TSharedRef<RecordType> Record = Read.Record.ToSharedRef();
			Record->ListId = MakeShared<FStringNetId>(Key);
			((*Cache).*Map).Add(Key, Record);
			return true;
		});
}

// Sends the requests whose answer is one group: creating, querying and updating. KeyText is the id
// known beforehand and is empty for a new group. Unlike in SendListQuery, the cache key is taken
// from the record after reading, so the id in the answer wins over the one in the request.
void FOnlineGroupsKovo::SendGroupInfoQuery(FName RequestName, const TCHAR* Verb, const FUniqueNetId& ContextUserId, const FString& Url,
	const FString& KeyText, const FString& Body, bool bRequireId, const FOnGroupsRequestDone& OnCompleted)
{
	SendGroupsRequest(RequestName, Verb, ContextUserId, Url, Body,
		[this, RequestName, KeyText, bRequireId, OnCompleted](const TSharedRef<FOnlineHttpRequest>& Request, const FGroupsUserCacheKovoRef& Cache) {
			Request->OnProcessRequestComplete().BindWeakLambda(this,
				[this, RequestName, KeyText, bRequireId, OnCompleted, Cache](FHttpRequestPtr Req, FHttpResponsePtr Response, bool bSucceeded) {
					int32 Status = 0;
					TSharedPtr<FJsonValue> Content;
					if (!ProcessGroupsResponse(RequestName, Req, Response, bSucceeded, Status, &Content))
					{
						OnCompleted.ExecuteIfBound(FGroupsRequestResult(Status, nullptr, GetResponseErrorText(Response)));
						return;
					}
					// Starts with the requested id. If the request was for "42" and the answer has
					// no "id", the group is still cached under "42". For a new group the text
					// stays empty in that case, and bRequireId then rejects the answer.
					TSharedRef<FGroupInfoKovo> Group = MakeShared<FGroupInfoKovo>(KeyText);
					// A new group is known only by the id the backend gave it.
					if (!ParseListResponse(Content, *Group) || (bRequireId && Group->GetKeyText().IsEmpty()))
					{
						const FString Error = FString::Printf(TEXT("Invalid response payload=%s"), *Response->GetContentAsString());
						KOVO_LOG(Warning, TEXT("%s request failed. %s"), *RequestName.ToString(), *Error);
						// A 200 whose body does not read is no success: no status, as for a search.
						OnCompleted.ExecuteIfBound(FGroupsRequestResult(0, nullptr, Error));
						return;
					}
					const FString GroupKey = Group->GetKeyText();
					// Cached before the callback, so GetGroupInfo works from inside OnCompleted
					// with the id given in the result.
					Cache->GroupInfos.Add(GroupKey, Group);
					OnCompleted.ExecuteIfBound(FGroupsRequestResult(Status, MakeShared<FStringNetId>(GroupKey)));
				});
		},
		[this, OnCompleted](const FString& Error) { AnswerRefusal(OnCompleted, Error); });
}

// Sends a change that has no body and whose answer is not read. Map names the one cached record
// this change makes stale, and KeyText is its key, the group's id. The record is dropped instead
// of edited, so callers have to query again to see the new state. Only the context user's cache is
// touched; what other local users have cached stays until they query.
template <typename RecordType>
void FOnlineGroupsKovo::SendAction(FName RequestName, const TCHAR* Verb, const FUniqueNetId& ContextUserId, const FString& Url,
	const FString& KeyText, TMap<FString, TSharedRef<RecordType>> FGroupsUserCacheKovo::*Map, const FOnGroupsRequestDone& OnCompleted)
{
	SendGroupsRequest(RequestName, Verb, ContextUserId, Url, FString(),
		[this, RequestName, KeyText, Map, OnCompleted](const TSharedRef<FOnlineHttpRequest>& Request, const FGroupsUserCacheKovoRef& Cache) {
			Request->OnProcessRequestComplete().BindWeakLambda(this,
				[this, RequestName, KeyText, Map, OnCompleted, Cache](FHttpRequestPtr Req, FHttpResponsePtr Response, bool bSucceeded) {
					int32 Status = 0;
					// A failed action leaves the cached copy alone, since nothing is known to have
					// changed.
					if (ProcessGroupsResponse(RequestName, Req, Response, bSucceeded, Status))
					{
						// The group's list changed on the backend: the cached copy is stale.
						((*Cache).*Map).Remove(KeyText);
					}
					// The group's id and the response body are passed on in both outcomes, unlike
					// in the queries, which give no id on failure. The caller has to judge by the
					// status; a text in the result does not mean an error here.
					OnCompleted.ExecuteIfBound(FGroupsRequestResult(Status, MakeShared<FStringNetId>(KeyText), GetResponseErrorText(Response)));
				});
		},
		[this, OnCompleted](const FString& Error) { AnswerRefusal(OnCompleted, Error); });
}

// Queries one limit. The body is a bare number and not a record, so this completion does without
// ProcessGroupsResponse and repeats the parts it needs: tracking, status update and logging.
void FOnlineGroupsKovo::SendConfigQuery(FName RequestName, const FUniqueNetId& ContextUserId, const FString& Url, const FString& KeyText,
	const FOnGroupsRequestDone& OnCompleted)
{
	SendGroupsRequest(RequestName, TEXT("GET"), ContextUserId, Url, FString(),
		[this, RequestName, KeyText, OnCompleted](const TSharedRef<FOnlineHttpRequest>& Request, const FGroupsUserCacheKovoRef& Cache) {
			Request->OnProcessRequestComplete().BindWeakLambda(this,
				[this, RequestName, KeyText, OnCompleted, Cache](FHttpRequestPtr Req, FHttpResponsePtr Response, bool /*bSucceeded*/) {
					KovoSubsystem->TrackRequest(Req, RequestName);
					// The bare number is no query result: the connection status stays as it was.
					KovoSubsystem->ServiceStatusUpdated(*this, GetConnectionStatus());
					if (!Response.IsValid())
					{
						OnCompleted.ExecuteIfBound(FGroupsRequestResult(0, nullptr, TEXT("No HttpResponse")));
						return;
					}
					const FString Body = Response->GetContentAsString();
					const int32 Code = Response->GetResponseCode();
					KOVO_LOG(Verbose, TEXT("%s request complete. url=%s code=%d response=%s"), *RequestName.ToString(),
						Req.IsValid() ? *Req->GetURL() : TEXT(""), Code, *Body);
					int32 Value = 0;
					// The order matters: IsNumeric turns down a body such as "12abc", which
					// ReadConfigInteger alone would read as 12. ReadConfigInteger then refuses
					// what does not fit, such as "4294967296". On refusal the cached limit stays
					// as it was.
					if (Code != 200 || !Body.IsNumeric() || !ReadConfigInteger(Body, Value))
					{
						OnCompleted.ExecuteIfBound(FGroupsRequestResult(Code, nullptr, Body));
						return;
					}
					TSharedRef<FGroupConfigValue> ConfigValue = MakeShared<FGroupConfigValue>();
					ConfigValue->Key = KeyText;
					ConfigValue->Value = Value;
					// Goes into the map that all user caches share, so the limit one user has
					// queried is visible through GetConfigValue, which takes no user.
					Cache->ConfigValues->Add(KeyText, ConfigValue);
					OnCompleted.ExecuteIfBound(FGroupsRequestResult(Code, MakeShared<FStringNetId>(KeyText)));
				});
		},
		[this, OnCompleted](const FString& Error) { AnswerRefusal(OnCompleted, Error); });
}

// ---------------------------------------------------------------------------------------------
// Operations

void FOnlineGroupsKovo::CreateGroup(const FUniqueNetId& ContextUserId, const FGroupDisplayFields& GroupInfo, const FOnGroupsRequestDone& OnCompleted)
{
	// The namespace is given in the body as well as in the URL. The key passed on is empty because
	// the id is not known yet, and the flag true makes an answer without an id a failure.
	const FGroupDisplayFieldsKovo Body(GroupInfo, GetNamespace());
	SendGroupInfoQuery(CreateGroupName, TEXT("POST"), ContextUserId, BuildNamespaceUrl(GroupsBaseUrl), FString(), Body.ToJson(), true, OnCompleted);
}

// Has a completion of its own because its delegate takes a search result and not a request result.
// The groups found go straight to the caller and are not cached, so GetGroupInfo does not know
// them until QueryGroupInfo has run.
void FOnlineGroupsKovo::FindGroups(const FUniqueNetId& ContextUserId, const FGroupSearchOptions& SearchOptions, const FOnGroupSearchDone& OnCompleted)
{
	// Encoded so that characters with a meaning in a URL stay part of the search text: "a&b" is
	// sent as "a%26b" and does not start a second parameter.
	const FString Url = BuildNamespaceUrl(GroupsFindUrl).Replace(TEXT("`query"), *FGenericPlatformHttp::UrlEncode(SearchOptions.Query), ESearchCase::IgnoreCase);
	const FName RequestName = FindGroupsName;
	SendGroupsRequest(RequestName, TEXT("GET"), ContextUserId, Url, FString(),
		[this, RequestName, OnCompleted](const TSharedRef<FOnlineHttpRequest>& Request, const FGroupsUserCacheKovoRef& /*Cache*/) {
			FGroupSearchRead::ReadOffGameThread(*Request);
			Request->OnProcessRequestComplete().BindWeakLambda(this,
				[this, RequestName, OnCompleted](FHttpRequestPtr Req, FHttpResponsePtr Response, bool bSucceeded) {
					int32 Status = 0;
					TSharedPtr<FJsonValue> Content;
					if (ProcessGroupsResponse(RequestName, Req, Response, bSucceeded, Status, &Content))
					{
						FGroupSearchRecords Read = FGroupSearchRead::Take(Response, Content);
						if (Read.bRead)
						{
							Read.Found.SearchResult.Status = Status;
							OnCompleted.ExecuteIfBound(Read.Found.SearchResult);
							return;
						}
						// An answer that is no list of groups is no empty result either.
						KOVO_LOG(Warning, TEXT("%s request failed. Invalid response payload=%s"), *RequestName.ToString(), *Response->GetContentAsString());
						Status = 0;
					}
					// A failed search gives an empty list too, so the caller needs the status to
					// tell it from a search without matches, which arrives with the backend's
					// success status.
					FGroupSearchResult Failed;
					Failed.Status = Status;
					OnCompleted.ExecuteIfBound(Failed);
				});
		},
		[this, OnCompleted](const FString& /*Error*/) {
			// AnswerRefusal does not fit this delegate type, so the deferral to the next tick is
			// repeated here. The result has no place filled with the reason; it is only found in
			// the warning that SendGroupsRequest logged.
			if (OnCompleted.IsBound())
			{
				KovoSubsystem->ExecuteNextTick([OnCompleted]() { OnCompleted.ExecuteIfBound(FGroupSearchResult()); });
			}
		});
}

// The id is known, so an answer without one is accepted and cached under GroupId.
void FOnlineGroupsKovo::QueryGroupInfo(const FUniqueNetId& ContextUserId, const FUniqueNetId& GroupId, const FOnGroupsRequestDone& OnCompleted)
{
	SendGroupInfoQuery(QueryGroupInfoName, TEXT("GET"), ContextUserId, BuildGroupUserUrl(GroupUrl, &GroupId, nullptr), GroupId.ToString(),
		FString(), false, OnCompleted);
}

// Sends nothing. The result is null until a query, creation or update by the same context user has
// cached the group, and again after TransferGroup or DeleteGroup has dropped it.
TSharedPtr<const IGroupInfoView> FOnlineGroupsKovo::GetGroupInfo(const FUniqueNetId& ContextUserId, const FUniqueNetId& GroupId)
{
	return FindCached(GetUserCache(ContextUserId)->GroupInfos, GroupId.ToString());
}

// Joining is an application the user files for themselves, so the context user is also the account
// in the URL. It drops the cached applications of the group; a cached roster stays until it is
// queried again.
void FOnlineGroupsKovo::JoinGroup(const FUniqueNetId& ContextUserId, const FUniqueNetId& GroupId, const FOnGroupsRequestDone& OnCompleted)
{
	SendAction(JoinGroupName, TEXT("POST"), ContextUserId, BuildGroupUserUrl(RequestUserUrl, &GroupId, &ContextUserId), GroupId.ToString(),
		&FGroupsUserCacheKovo::GroupRequests, OnCompleted);
}

// Leaving is removing oneself: the context user is passed as the user to remove, which also drops
// the cached roster.
void FOnlineGroupsKovo::LeaveGroup(const FUniqueNetId& ContextUserId, const FUniqueNetId& GroupId, const FOnGroupsRequestDone& OnCompleted)
{
	RemoveUser(ContextUserId, GroupId, ContextUserId, OnCompleted);
}

// Withdraws the application at the same URL JoinGroup posts to, told apart by the verb alone.
void FOnlineGroupsKovo::CancelJoinRequest(const FUniqueNetId& ContextUserId, const FUniqueNetId& GroupId, const FOnGroupsRequestDone& OnCompleted)
{
	SendAction(JoinGroupName, TEXT("DELETE"), ContextUserId, BuildGroupUserUrl(RequestUserUrl, &GroupId, &ContextUserId), GroupId.ToString(),
		&FGroupsUserCacheKovo::GroupRequests, OnCompleted);
}

// The context user answers their own invitation. Only the group's cached invitations are dropped,
// so the roster and the user's memberships have to be queried again to show the new member.
void FOnlineGroupsKovo::AcceptInvite(const FUniqueNetId& ContextUserId, const FUniqueNetId& GroupId, const FOnGroupsRequestDone& OnCompleted)
{
	SendAction(AcceptInviteName, TEXT("POST"), ContextUserId, BuildGroupUserUrl(InviteUserAcceptUrl, &GroupId, &ContextUserId), GroupId.ToString(),
		&FGroupsUserCacheKovo::GroupInvites, OnCompleted);
}

void FOnlineGroupsKovo::DeclineInvite(const FUniqueNetId& ContextUserId, const FUniqueNetId& GroupId, const FOnGroupsRequestDone& OnCompleted)
{
	SendAction(DeclineInviteName, TEXT("POST"), ContextUserId, BuildGroupUserUrl(InviteUserDeclineUrl, &GroupId, &ContextUserId), GroupId.ToString(),
		&FGroupsUserCacheKovo::GroupInvites, OnCompleted);
}

void FOnlineGroupsKovo::QueryGroupRoster(const FUniqueNetId& ContextUserId, const FUniqueNetId& GroupId, const FOnGroupsRequestDone& OnCompleted)
{
	SendListQueryFor(QueryGroupRosterName, ContextUserId, BuildGroupUserUrl(GroupRosterUrl, &GroupId, nullptr), GroupId.ToString(),
		&FGroupsUserCacheKovo::Rosters, OnCompleted);
}

TSharedPtr<const IGroupRoster> FOnlineGroupsKovo::GetGroupRoster(const FUniqueNetId& ContextUserId, const FUniqueNetId& GroupId)
{
	return FindCached(GetUserCache(ContextUserId)->Rosters, GroupId.ToString());
}

// The user asked about need not be the one asking: the list is keyed by UserId inside the cache of
// ContextUserId, and GetUserMembership needs the same pair to find it.
void FOnlineGroupsKovo::QueryUserMembership(const FUniqueNetId& ContextUserId, const FUniqueNetId& UserId, const FOnGroupsRequestDone& OnCompleted)
{
	SendListQueryFor(QueryUserMembershipName, ContextUserId, BuildGroupUserUrl(UserMembershipUrl, nullptr, &UserId), UserId.ToString(),
		&FGroupsUserCacheKovo::Memberships, OnCompleted);
}

TSharedPtr<const IUserMembership> FOnlineGroupsKovo::GetUserMembership(const FUniqueNetId& ContextUserId, const FUniqueNetId& UserId)
{
	return FindCached(GetUserCache(ContextUserId)->Memberships, UserId.ToString());
}

// Cached apart from the incoming applications, so the two directions do not overwrite each other;
// GetUserApplications returns this one.
void FOnlineGroupsKovo::QueryOutgoingApplications(const FUniqueNetId& ContextUserId, const FUniqueNetId& UserId, const FOnGroupsRequestDone& OnCompleted)
{
	SendListQueryFor(QueryOutgoingApplicationsName, ContextUserId, BuildGroupUserUrl(OutgoingApplicationsUrl, nullptr, &UserId), UserId.ToString(),
		&FGroupsUserCacheKovo::UserApplications, OnCompleted);
}

TSharedPtr<const IUserApplications> FOnlineGroupsKovo::GetUserApplications(const FUniqueNetId& ContextUserId, const FUniqueNetId& UserId)
{
	return FindCached(GetUserCache(ContextUserId)->UserApplications, UserId.ToString());
}

// Reads what QueryIncomingApplications stored; the outgoing query does not fill this map.
TSharedPtr<const IUserApplications> FOnlineGroupsKovo::GetUserIncomingApplications(const FUniqueNetId& ContextUserId, const FUniqueNetId& UserId)
{
	return FindCached(GetUserCache(ContextUserId)->UserIncomingApplications, UserId.ToString());
}

void FOnlineGroupsKovo::QueryOutgoingInvitations(const FUniqueNetId& ContextUserId, const FUniqueNetId& UserId, const FOnGroupsRequestDone& OnCompleted)
{
	SendListQueryFor(QueryOutgoingInvitationsName, ContextUserId, BuildGroupUserUrl(OutgoingInvitationsUrl, nullptr, &UserId), UserId.ToString(),
		&FGroupsUserCacheKovo::UserInvitations, OnCompleted);
}

void FOnlineGroupsKovo::QueryIncomingInvitations(const FUniqueNetId& ContextUserId, const FUniqueNetId& UserId, const FOnGroupsRequestDone& OnCompleted)
{
	SendListQueryFor(QueryIncomingInvitationsName, ContextUserId, BuildGroupUserUrl(IncomingInvitationsUrl, nullptr, &UserId), UserId.ToString(),
		&FGroupsUserCacheKovo::UserInvitations, OnCompleted);
}

TSharedPtr<const IUserInvitations> FOnlineGroupsKovo::GetUserInvitations(const FUniqueNetId& ContextUserId, const FUniqueNetId& UserId)
{
	return FindCached(GetUserCache(ContextUserId)->UserInvitations, UserId.ToString());
}

// The namespace is left empty in the body because the group is addressed by its id. The answer is
// read as a whole group into a new record, which then replaces the cached one, so fields come from
// the backend and not from GroupInfo.
void FOnlineGroupsKovo::UpdateGroupInfo(const FUniqueNetId& ContextUserId, const FUniqueNetId& GroupId, const FGroupDisplayFields& GroupInfo, const FOnGroupsRequestDone& OnCompleted)
{
	const FGroupDisplayFieldsKovo Body(GroupInfo, FString());
	SendGroupInfoQuery(UpdateGroupInfoName, TEXT("POST"), ContextUserId, BuildGroupUserUrl(GroupUrl, &GroupId, nullptr), GroupId.ToString(),
		Body.ToJson(), false, OnCompleted);
}

// Answers the application of UserId, in contrast to AcceptInvite, where the context user answers
// for themselves. Drops the cached applications only; the roster is not refreshed.
void FOnlineGroupsKovo::AcceptUser(const FUniqueNetId& ContextUserId, const FUniqueNetId& GroupId, const FUniqueNetId& UserId, const FOnGroupsRequestDone& OnCompleted)
{
	SendAction(AcceptUserName, TEXT("POST"), ContextUserId, BuildGroupUserUrl(RequestUserAcceptUrl, &GroupId, &UserId), GroupId.ToString(),
		&FGroupsUserCacheKovo::GroupRequests, OnCompleted);
}

void FOnlineGroupsKovo::DeclineUser(const FUniqueNetId& ContextUserId, const FUniqueNetId& GroupId, const FUniqueNetId& UserId, const FOnGroupsRequestDone& OnCompleted)
{
	SendAction(DeclineUserName, TEXT("POST"), ContextUserId, BuildGroupUserUrl(RequestUserDeclineUrl, &GroupId, &UserId), GroupId.ToString(),
		&FGroupsUserCacheKovo::GroupRequests, OnCompleted);
}

void FOnlineGroupsKovo::InviteUser(const FUniqueNetId& ContextUserId, const FUniqueNetId& GroupId, const FUniqueNetId& UserId, const FOnGroupsRequestDone& OnCompleted)
{
	InviteUser(ContextUserId, GroupId, UserId, false, OnCompleted);
}

void FOnlineGroupsKovo::InviteUser(const FUniqueNetId& ContextUserId, const FUniqueNetId& GroupId, const FUniqueNetId& UserId, bool /*bAllowBlocked*/, const FOnGroupsRequestDone& OnCompleted)
{
	SendAction(InviteUserName, TEXT("POST"), ContextUserId, BuildGroupUserUrl(InviteUserUrl, &GroupId, &UserId), GroupId.ToString(),
		&FGroupsUserCacheKovo::GroupInvites, OnCompleted);
}

// Uses the same URL as InviteUser with DELETE in place of POST, and drops the same cached list.
void FOnlineGroupsKovo::CancelInvite(const FUniqueNetId& ContextUserId, const FUniqueNetId& GroupId, const FUniqueNetId& UserId, const FOnGroupsRequestDone& OnCompleted)
{
	SendAction(CancelInviteName, TEXT("DELETE"), ContextUserId, BuildGroupUserUrl(InviteUserUrl, &GroupId, &UserId), GroupId.ToString(),
		&FGroupsUserCacheKovo::GroupInvites, OnCompleted);
}

// Also carries LeaveGroup, where ContextUserId and UserId are the same account.
void FOnlineGroupsKovo::RemoveUser(const FUniqueNetId& ContextUserId, const FUniqueNetId& GroupId, const FUniqueNetId& UserId, const FOnGroupsRequestDone& OnCompleted)
{
	SendAction(RemoveUserName, TEXT("DELETE"), ContextUserId, BuildGroupUserUrl(GroupRosterUserUrl, &GroupId, &UserId), GroupId.ToString(),
		&FGroupsUserCacheKovo::Rosters, OnCompleted);
}

// Changes the admins path and not the members path, but the record dropped is the roster.
// DemoteUser mirrors it with DELETE on the same URL.
void FOnlineGroupsKovo::PromoteUser(const FUniqueNetId& ContextUserId, const FUniqueNetId& GroupId, const FUniqueNetId& UserId, const FOnGroupsRequestDone& OnCompleted)
{
	SendAction(PromoteUserName, TEXT("PUT"), ContextUserId, BuildGroupUserUrl(GroupAdminsUserUrl, &GroupId, &UserId), GroupId.ToString(),
		&FGroupsUserCacheKovo::Rosters, OnCompleted);
}

void FOnlineGroupsKovo::DemoteUser(const FUniqueNetId& ContextUserId, const FUniqueNetId& GroupId, const FUniqueNetId& UserId, const FOnGroupsRequestDone& OnCompleted)
{
	SendAction(DemoteUserName, TEXT("DELETE"), ContextUserId, BuildGroupUserUrl(GroupAdminsUserUrl, &GroupId, &UserId), GroupId.ToString(),
		&FGroupsUserCacheKovo::Rosters, OnCompleted);
}

// Drops the cached blacklist only. A roster cached earlier stays as it is, so query it again if it
// should reflect the block.
void FOnlineGroupsKovo::BlockUser(const FUniqueNetId& ContextUserId, const FUniqueNetId& GroupId, const FUniqueNetId& UserId, const FOnGroupsRequestDone& OnCompleted)
{
	SendAction(BlockUserName, TEXT("PUT"), ContextUserId, BuildGroupUserUrl(BlacklistUserUrl, &GroupId, &UserId), GroupId.ToString(),
		&FGroupsUserCacheKovo::Blacklists, OnCompleted);
}

void FOnlineGroupsKovo::UnblockUser(const FUniqueNetId& ContextUserId, const FUniqueNetId& GroupId, const FUniqueNetId& UserId, const FOnGroupsRequestDone& OnCompleted)
{
	SendAction(UnblockUserName, TEXT("DELETE"), ContextUserId, BuildGroupUserUrl(BlacklistUserUrl, &GroupId, &UserId), GroupId.ToString(),
		&FGroupsUserCacheKovo::Blacklists, OnCompleted);
}

void FOnlineGroupsKovo::QueryGroupInvites(const FUniqueNetId& ContextUserId, const FUniqueNetId& GroupId, const FOnGroupsRequestDone& OnCompleted)
{
	SendListQueryFor(QueryGroupInvitesName, ContextUserId, BuildGroupUserUrl(InviteUrl, &GroupId, nullptr), GroupId.ToString(),
		&FGroupsUserCacheKovo::GroupInvites, OnCompleted);
}

TSharedPtr<const IGroupInvites> FOnlineGroupsKovo::GetGroupInvites(const FUniqueNetId& ContextUserId, const FUniqueNetId& GroupId)
{
	return FindCached(GetUserCache(ContextUserId)->GroupInvites, GroupId.ToString());
}

void FOnlineGroupsKovo::QueryGroupRequests(const FUniqueNetId& ContextUserId, const FUniqueNetId& GroupId, const FOnGroupsRequestDone& OnCompleted)
{
	SendListQueryFor(QueryGroupRequestsName, ContextUserId, BuildGroupUserUrl(RequestUrl, &GroupId, nullptr), GroupId.ToString(),
		&FGroupsUserCacheKovo::GroupRequests, OnCompleted);
}

TSharedPtr<const IGroupRequests> FOnlineGroupsKovo::GetGroupRequests(const FUniqueNetId& ContextUserId, const FUniqueNetId& GroupId)
{
	return FindCached(GetUserCache(ContextUserId)->GroupRequests, GroupId.ToString());
}

void FOnlineGroupsKovo::QueryGroupBlacklist(const FUniqueNetId& ContextUserId, const FUniqueNetId& GroupId, const FOnGroupsRequestDone& OnCompleted)
{
	SendListQueryFor(QueryGroupBlacklistName, ContextUserId, BuildGroupUserUrl(BlacklistUrl, &GroupId, nullptr), GroupId.ToString(),
		&FGroupsUserCacheKovo::Blacklists, OnCompleted);
}

TSharedPtr<const IGroupBlacklist> FOnlineGroupsKovo::GetGroupBlacklist(const FUniqueNetId& ContextUserId, const FUniqueNetId& GroupId)
{
	return FindCached(GetUserCache(ContextUserId)->Blacklists, GroupId.ToString());
}

// Fills the map that GetUserIncomingApplications reads, again keyed by the user asked about.
void FOnlineGroupsKovo::QueryIncomingApplications(const FUniqueNetId& ContextUserId, const FUniqueNetId& UserId, const FOnGroupsRequestDone& OnCompleted)
{
	SendListQueryFor(QueryIncomingApplicationsName, ContextUserId, BuildGroupUserUrl(IncomingApplicationsUrl, nullptr, &UserId), UserId.ToString(),
		&FGroupsUserCacheKovo::UserIncomingApplications, OnCompleted);
}

// The limit belongs to the namespace, so the URL holds no group or account; the context user only
// determines on whose behalf the request is sent. Read the value with GetConfigValue under
// "Headcount".
void FOnlineGroupsKovo::QueryConfigHeadcount(const FUniqueNetId& ContextUserId, const FOnGroupsRequestDone& OnCompleted)
{
	SendConfigQuery(QueryConfigHeadcountName, ContextUserId, BuildNamespaceUrl(ConfigHeadcountUrl), HeadcountKey, OnCompleted);
}

void FOnlineGroupsKovo::QueryConfigMembership(const FUniqueNetId& ContextUserId, const FOnGroupsRequestDone& OnCompleted)
{
	SendConfigQuery(QueryConfigMembershipName, ContextUserId, BuildNamespaceUrl(ConfigMembershipUrl), MembershipKey, OnCompleted);
}

// Needs no context user because all caches share one map. Null means that the limit has not been
// read successfully yet, which is different from a limit of 0.
TSharedPtr<const FGroupConfigValue> FOnlineGroupsKovo::GetConfigValue(const FString& Key)
{
	return FindCached(*ConfigValues, Key);
}

// The owner is part of the group's info, so that is the record dropped; GetGroupInfo returns null
// until the group is queried again.
void FOnlineGroupsKovo::TransferGroup(const FUniqueNetId& ContextUserId, const FUniqueNetId& GroupId, const FUniqueNetId& NewOwnerId, const FOnGroupsRequestDone& OnCompleted)
{
	SendAction(TransferGroupName, TEXT("PUT"), ContextUserId, BuildGroupUserUrl(GroupOwnershipUrl, &GroupId, &NewOwnerId), GroupId.ToString(),
		&FGroupsUserCacheKovo::GroupInfos, OnCompleted);
}

// Drops the group's info from the context user's cache. Other lists cached under the same group
// id, such as its roster, are not removed.
void FOnlineGroupsKovo::DeleteGroup(const FUniqueNetId& ContextUserId, const FUniqueNetId& GroupId, const FOnGroupsRequestDone& OnCompleted)
{
	SendAction(DeleteGroupName, TEXT("DELETE"), ContextUserId, BuildGroupUserUrl(GroupUrl, &GroupId, nullptr), GroupId.ToString(),
		&FGroupsUserCacheKovo::GroupInfos, OnCompleted);
}

// Takes effect for URLs and creation bodies built from now on. Requests already sent keep the old
// namespace, and the caches are not emptied, so records and limits of the previous namespace
// remain until new answers replace them.
void FOnlineGroupsKovo::SetNamespace(const FString& Ns)
{
	Namespace = Ns;
}

const FString& FOnlineGroupsKovo::GetNamespace() const
{
	return Namespace;
}
