/*
 * Holds backend profiles in memory and turns net request functions into HTTP commands whose
 * answers update them. A manager owns groups, a group owns its profiles, and a profile finds its
 * way back up through raw pointers to reach the online service. A command goes from
 * CallRemoteFunction or ForceQueryProfile into SendCommand, which checks the sender, builds the
 * URL and queues the request. The answer is read into plain records, possibly on a worker, and
 * ApplyProfileRecords then swaps them into the profile. The URL context's delegate reports the
 * outcome, and refusals made before sending reach it on a later tick.
 */
#include "KovoProfileManager.h"
#include "KovoItemDefinitionBase.h"

#include "Containers/Ticker.h"
#include "Misc/ConfigCacheIni.h"
#include "Misc/UrlEncode.h"
#include "Modules/ModuleManager.h"
#include "OnlineSubsystem.h"
#include "OnlineSubsystemKovo.h"
#include "BaseServiceKovo.h"
#include "KovoQueryResult.h"
#include "OnlineIdentityKovo.h"
#include "Policies/CondensedJsonPrintPolicy.h"
#include "Serialization/JsonReader.h"
#include "Serialization/JsonSerializer.h"

DEFINE_LOG_CATEGORY(LogKovoProfileSys);

IMPLEMENT_ENGINE_MODULE(FDefaultModuleImpl, KovoProfileSys)

namespace
{
// The static array owns the structs for the rest of the process, so the returned raw pointer can
// be kept. Growing the array moves the owning pointers, not the structs they point to.
UScriptStruct* MakeContextStruct(const TCHAR* Name, UScriptStruct* Super)
{
	static TArray<TUniquePtr<UScriptStruct>> Structs;
	UScriptStruct* Struct = new UScriptStruct(Name, Super, TEXT("KovoProfileSys"));
	Structs.Add(TUniquePtr<UScriptStruct>(Struct));
	return Struct;
}

// Command URLs when the configuration has none; the account, profile and command are filled in
// percent-encoded.
const TCHAR* DefaultCommandUrl(const FString& Key)
{
	// Keys must match in exact case. An unknown key gives null, which SendCommand treats as an
	// empty template unless the configuration supplies one.
	if (Key.Equals(TEXT("KovoClientCommandUrl"), ESearchCase::CaseSensitive))
	{
		return TEXT("/api/game/profile/`accountId/client/`command?profileId=`profileId");
	}
	if (Key.Equals(TEXT("KovoDedicatedServerCommandUrl"), ESearchCase::CaseSensitive))
	{
		return TEXT("/api/game/profile/`accountId/dedicated_server/`command?profileId=`profileId");
	}
	if (Key.Equals(TEXT("KovoSharedCommandUrl"), ESearchCase::CaseSensitive))
	{
		return TEXT("/api/game/profile/`accountId/shared/`command?profileId=`profileId");
	}
	return nullptr;
}
} // namespace

// The function-local static makes the struct on first use and returns the same pointer afterwards.
// CallRemoteFunction passes this pointer to recognise a context parameter.
UScriptStruct* FBaseUrlContext::StaticStruct()
{
	static UScriptStruct* Struct = MakeContextStruct(TEXT("BaseUrlContext"), nullptr);
	return Struct;
}

UScriptStruct* FClientUrlContext::StaticStruct()
{
	// Asking for the base struct here creates it first if needed, so the super pointer is ready
	// whichever context type is used first.
	static UScriptStruct* Struct = MakeContextStruct(TEXT("ClientUrlContext"), FBaseUrlContext::StaticStruct());
	return Struct;
}

UScriptStruct* FDedicatedServerUrlContext::StaticStruct()
{
	static UScriptStruct* Struct = MakeContextStruct(TEXT("DedicatedServerUrlContext"), FBaseUrlContext::StaticStruct());
	return Struct;
}

// Item definitions

void UKovoItemDefinitionBase::RegisterReflection(UClass& Class)
{
	// The base only describes what a definition offers; concrete definitions are subclasses.
	Class.ClassFlags |= CLASS_Abstract;
}

// The export check comes before the first write, so a refused definition leaves the writer
// untouched.
bool UKovoItemDefinitionBase::WriteJsonTemplate(const TSharedRef<FKovoPrettyJsonWriter>& Writer) const
{
	if (!IsExportAllowed())
	{
		return false;
	}
	Writer->WriteObjectStart();
	Writer->WriteValue(TEXT("templateId"), GetTemplateId());
	Writer->WriteValue(TEXT("templateType"), GetTemplateType());
	Writer->WriteObjectStart(TEXT("attributes"));
	// The result is held until both objects are closed, so a failed attribute still leaves
	// balanced JSON in the writer.
	const bool bResult = WriteJsonTemplateAttributes(Writer);
	Writer->WriteObjectEnd();
	Writer->WriteObjectEnd();
	return bResult;
}

// Profiles

void UKovoProfile::RegisterReflection(UClass& /*Class*/) {}

UKovoProfile::UKovoProfile() = default;

// Goes through ClearItems so that item objects still hear ProcessItemDestroy when the whole
// profile is destroyed.
UKovoProfile::~UKovoProfile()
{
	ClearItems();
}

// Walks all items, because they are keyed by item id and indexed by template type, not by template
// id. The cost grows with the size of the profile.
bool UKovoProfile::IsItemOwned(const FString& TemplateId) const
{
	for (const auto& Pair : Items)
	{
		if (Pair.Value->TemplateId == TemplateId)
		{
			return true;
		}
	}
	return false;
}

void UKovoProfile::Initialize(UKovoProfileGroup* InProfileGroup, const FString& InProfileId)
{
	ProfileGroup = InProfileGroup;
	ProfileId = InProfileId;
}

// The group, the profile id and the choice to create instances are kept, so the profile can take a
// new answer straight away.
void UKovoProfile::Reset()
{
	ClearItems();
	Stats.Empty();
	Revision = 0;
}

// Items and ItemsByType must be emptied together, since the index holds ids that are looked up in
// Items.
void UKovoProfile::ClearItems()
{
	DestroyItemInstances();
	Items.Empty();
	ItemsByType.Empty();
}

// Every item-aware object is told before the map is emptied, so all the objects still exist while
// the notices go out. Emptying the map then deletes them.
void UKovoProfile::DestroyItemInstances()
{
	for (auto& Pair : ItemInstances)
	{
		if (IKovoItemAware* Aware = Cast<IKovoItemAware>(Pair.Value.get()))
		{
			Aware->ProcessItemDestroy();
		}
	}
	ItemInstances.Empty();
}

// Takes effect at the next answer that carries items. Items already loaded neither gain nor lose
// their objects here.
void UKovoProfile::SetShouldCreateInstances(bool bInShouldCreateInstances)
{
	bShouldCreateInstances = bInShouldCreateInstances;
}

// The item id becomes the new object's name. Ownership passes to the caller, which wraps the
// result in a unique pointer.
UObject* UKovoProfile::CreateItemInstance(UClass* ItemClass, const FString& ItemId)
{
	return ItemClass != nullptr ? NewObject<UObject>(ItemId, ItemClass) : nullptr;
}

void UKovoProfile::ItemPostLoad(FKovoItem& /*Item*/) {}

void UKovoProfile::PrepareRpcCommand(const FString& /*CommandName*/, const TSharedRef<FJsonObject>& /*Body*/) {}

void UKovoProfile::PrepareHttpRequest(const TSharedRef<IHttpRequest>& /*Request*/) {}

TSharedPtr<FJsonValue> UKovoProfile::GetStat(const FString& StatName) const
{
	const TSharedPtr<FJsonValue>* Found = Stats.Find(StatName);
	return Found != nullptr ? *Found : nullptr;
}

// The set belongs to the profile, so the pointer should not be kept across Reset or the next
// applied answer.
const TSet<FString>* UKovoProfile::GetItemsByType(const FString& TemplateType) const
{
	return ItemsByType.Find(TemplateType);
}

// The returned pointer shares ownership, so a caller can go on reading the record after an answer
// has replaced it in the profile.
TSharedPtr<const FKovoItem> UKovoProfile::GetItem(const FString& ItemId) const
{
	const TSharedRef<FKovoItem>* Found = Items.Find(ItemId);
	return Found != nullptr ? TSharedPtr<const FKovoItem>(*Found) : nullptr;
}

// The profile keeps ownership. The next answer that carries items destroys this object, even when
// the same item id comes back.
UObject* UKovoProfile::GetItemInstance(const FString& ItemId) const
{
	const TUniquePtr<UObject>* Found = ItemInstances.Find(ItemId);
	return Found != nullptr ? Found->get() : nullptr;
}

// A profile answer read into plain records, by a pure step that runs on whichever thread read
// the answer: the game thread then only applies them. Stats and attributes keep the answer's
// values, as the profile has always kept them.
struct FKovoProfileRecords
{
	struct FItemEntry
	{
		FString ItemId;
		// Null for an entry that is not an object: it is warned of in its place.
		TSharedPtr<FKovoItem> Item;
	};

	// An unset field means the answer did not carry it, and the profile then keeps its own value.
	// This differs from a field that is set but empty.
	TOptional<FString> ProfileId;
	TOptional<int64> Revision;
	TOptional<TMap<FString, TSharedPtr<FJsonValue>>> Stats;
	// In the answer's order; unset when the answer leaves the items as they are.
	TOptional<TArray<FItemEntry>> Items;

	// Left by applying: what the answer replaced (Stats then holds the stats it replaced), so
	// that it is let go with the records, on a worker when they go with the answer's read.
	TMap<FString, TSharedRef<FKovoItem>> ReplacedItems;
	TMap<FString, TSet<FString>> ReplacedItemsByType;
};

namespace
{
// Touches only its arguments and no profile state, which is what lets it run away from the game
// thread.
void ReadProfileRecords(const FJsonObject& Answer, FKovoProfileRecords& Out)
{
	FString AnswerProfileId;
	if (Answer.TryGetStringField(TEXT("profileId"), AnswerProfileId))
	{
		Out.ProfileId = MoveTemp(AnswerProfileId);
	}
	int64 AnswerRevision = 0;
	if (Answer.TryGetNumberField(TEXT("rvn"), AnswerRevision))
	{
		Out.Revision = AnswerRevision;
	}
	const TSharedPtr<FJsonObject>* StatsObject = nullptr;
	if (Answer.TryGetObjectField(TEXT("stats"), StatsObject) && StatsObject->IsValid())
	{
		// Copies the map but shares the JSON values it points to, so the cost is one entry per
		// stat and not a deep copy.
		Out.Stats = (*StatsObject)->Values;
	}
	const TSharedPtr<FJsonObject>* ItemsObject = nullptr;
	// No items object leaves Out.Items unset and the profile's items stay. An empty one, "items":
	// {}, goes on to set an empty array, which clears them.
	if (!Answer.TryGetObjectField(TEXT("items"), ItemsObject) || !ItemsObject->IsValid())
	{
		return;
	}
	TArray<FKovoProfileRecords::FItemEntry>& Items = Out.Items.Emplace();
	Items.Reserve((*ItemsObject)->Values.Num());
	for (const auto& Pair : (*ItemsObject)->Values)
	{
		// The entry is added before its value is checked, so a malformed item keeps its id and
		// position with a null Item.
		FKovoProfileRecords::FItemEntry& Entry = Items.AddDefaulted_GetRef();
		Entry.ItemId = Pair.Key;
		const TSharedPtr<FJsonObject>* ItemObject = nullptr;
		if (!Pair.Value.IsValid() || !Pair.Value->TryGetObject(ItemObject) || !ItemObject->IsValid())
		{
			continue;
		}
		// Template type and id are optional: a missing one leaves the string empty and the item is
		// still kept.
		TSharedRef<FKovoItem> Item = MakeShared<FKovoItem>();
		Item->ItemId = Pair.Key;
		(*ItemObject)->TryGetStringField(TEXT("templateType"), Item->TemplateType);
		(*ItemObject)->TryGetStringField(TEXT("templateId"), Item->TemplateId);
		const TSharedPtr<FJsonObject>* Attributes = nullptr;
		if ((*ItemObject)->TryGetObjectField(TEXT("attributes"), Attributes) && Attributes->IsValid())
		{
			Item->Attributes = (*Attributes)->Values;
		}
		Entry.Item = Item;
	}
}

// The reader of a command's answer: only an object is a profile answer (the completion tells).
void ReadProfileAnswer(const TSharedPtr<FJsonValue>& Content, const IHttpResponse& /*Response*/, FKovoProfileRecords& Out)
{
	if (const TSharedPtr<FJsonObject> Answer = FBaseServiceKovo::GetContentObject(Content))
	{
		ReadProfileRecords(*Answer, Out);
	}
}

using FProfileAnswerRead = TKovoRecordsRead<FKovoProfileRecords, &ReadProfileAnswer>;
} // namespace

// The direct route for JSON already at hand. The records are local, so whatever the answer
// replaced is released on return, on the calling thread.
bool UKovoProfile::ApplyProfileJson(const FJsonObject& Answer)
{
	FKovoProfileRecords Records;
	ReadProfileRecords(Answer, Records);
	return ApplyProfileRecords(Records);
}

// The id check precedes every change, so a refused answer leaves the profile as it was. An answer
// without a profile id is accepted as this profile's.
bool UKovoProfile::ApplyProfileRecords(FKovoProfileRecords& Records)
{
	if (Records.ProfileId.IsSet() && *Records.ProfileId != ProfileId)
	{
		LOG_LINE(LogKovoProfileSys, Warning, TEXT("Answer for profile %s ignored by profile %s"), **Records.ProfileId, *ProfileId);
		return false;
	}
	if (Records.Revision.IsSet())
	{
		Revision = *Records.Revision;
	}
	if (Records.Stats.IsSet())
	{
		Swap(Stats, *Records.Stats);
	}
	if (!Records.Items.IsSet())
	{
		return true;
	}
	// The item objects go here; the items themselves go with the records.
	DestroyItemInstances();
	// Relies on the replaced maps arriving empty, so that after the swaps the profile starts from
	// nothing. With items A and B held and an answer of B and C, the records leave with the old A
	// and B, and the loop below adds the new B and C.
	Swap(Items, Records.ReplacedItems);
	Swap(ItemsByType, Records.ReplacedItemsByType);
	Items.Reserve(Records.Items->Num());
	for (FKovoProfileRecords::FItemEntry& Entry : *Records.Items)
	{
		if (!Entry.Item.IsValid())
		{
			LOG_LINE(LogKovoProfileSys, Warning, TEXT("Profile %s: item %s is not an object"), *ProfileId, *Entry.ItemId);
			continue;
		}
		TSharedRef<FKovoItem> Item = Entry.Item.ToSharedRef();
		Items.Add(Item->ItemId, Item);
		ItemsByType.FindOrAdd(Item->TemplateType).Add(Item->ItemId);
		// Runs before TemplateObject is read below, which gives an override the chance to set it.
		// The base version leaves it null, and such an item gets no object.
		ItemPostLoad(*Item);

		const UKovoItemDefinitionBase* Definition = Cast<UKovoItemDefinitionBase>(Item->TemplateObject);
		if (bShouldCreateInstances && Definition != nullptr)
		{
			// The unique pointer owns the object from the start. One that is null or not
			// item-aware is dropped at the end of this block and never enters ItemInstances.
			TUniquePtr<UObject> Instance(CreateItemInstance(Definition->GetItemInstanceClass(), Item->ItemId));
			if (IKovoItemAware* Aware = Cast<IKovoItemAware>(Instance.get()))
			{
				// A failed read is only logged: the object stays with the attributes it could
				// take.
				if (!Aware->PopulateFromKovoItem(*Item))
				{
					LOG_LINE(LogKovoProfileSys, Warning, TEXT("Profile %s: item %s has attributes its object cannot take"), *ProfileId, *Item->ItemId);
				}
				Aware->PostAdd();
				ItemInstances.Add(Item->ItemId, MoveTemp(Instance));
			}
		}
	}
	return true;
}

// Answering Remote alone keeps the local body from running; the call goes to CallRemoteFunction
// instead.
int32 UKovoProfile::GetFunctionCallspace(UFunction* Function, FFrame* Stack)
{
	if (Function != nullptr && Function->HasAnyFunctionFlags(FUNC_NetRequest))
	{
		return FunctionCallspace::Remote;
	}
	return Super::GetFunctionCallspace(Function, Stack);
}

// True means the call was dealt with, even if the command could not be sent. False is kept for
// functions that are not net requests.
bool UKovoProfile::CallRemoteFunction(UFunction* Function, void* Parms, FFrame* /*Stack*/)
{
	if (Function == nullptr || !Function->HasAnyFunctionFlags(FUNC_NetRequest))
	{
		return false;
	}
	const FBaseUrlContext* Context = nullptr;
	TSharedRef<FJsonObject> Body = MakeShared<FJsonObject>();
	for (FProperty* Parameter : Function->GetParameters())
	{
		// Looked up before the CPF_RepSkip test, so a context parameter with that flag still gives
		// the route while staying out of the body.
		if (void* AsContext = Parameter->GetStructValueAs(Parms, FBaseUrlContext::StaticStruct()))
		{
			Context = static_cast<const FBaseUrlContext*>(AsContext);
		}
		if (Parameter->HasAnyPropertyFlags(CPF_RepSkip))
		{
			continue;
		}
		TSharedPtr<FJsonValue> Value = Parameter->ExportJson(Parms);
		if (Value.IsValid())
		{
			Body->SetField(Parameter->GetName(), Value);
		}
	}
	// The completion delegate lives in the context, so without one there is nobody to tell and the
	// log is the only trace.
	if (Context == nullptr)
	{
		LOG_LINE(LogKovoProfileSys, Error, TEXT("Profile command %s has no URL context and was not sent"), *Function->GetName());
		return true;
	}
	// Must come before serialization, or the override's changes to the body would not be sent.
	PrepareRpcCommand(Function->GetName(), Body);
	FString BodyText;
	FJsonSerializer::Serialize(Body, TJsonWriterFactory<TCHAR, TCondensedJsonPrintPolicy<TCHAR>>::Create(&BodyText));
	SendCommand(Function->GetName(), BodyText, *Context);
	return true;
}

void UKovoProfile::ForceQueryProfile(const FBaseUrlContext& Context)
{
	// The body is already text here, so PrepareRpcCommand is not called for a query;
	// PrepareHttpRequest still is.
	SendCommand(TEXT("QueryProfile"), TEXT("{}"), Context);
}

void UKovoProfile::FailLater(const FOnKovoQueryComplete& Delegate, const FString& Error)
{
	LOG_LINE(LogKovoProfileSys, Warning, TEXT("%s"), *Error);
	FKovoQueryResult Result(false);
	Result.SetFromErrorMessage(FText::FromString(Error));
	// Never inside the caller's own call.
	FTicker::GetCoreTicker().AddTicker(TEXT("KovoProfileCommandRefused"), 0.0f, [Delegate, Result](float) {
		Delegate.ExecuteIfBound(Result);
		return false;
	});
}

// Each check that fails reports through FailLater and returns, so the caller's delegate is not run
// within this call.
void UKovoProfile::SendCommand(const FString& CommandName, const FString& Body, const FBaseUrlContext& Context)
{
	UKovoProfileManager* Manager = ProfileGroup != nullptr ? ProfileGroup->GetProfileManager() : nullptr;
	FOnlineSubsystemKovo* Subsystem = Manager != nullptr ? Manager->GetKovoSubsystem() : nullptr;
	FGameServiceKovoPtr Service = Subsystem != nullptr ? Subsystem->GetKovoGameService() : nullptr;
	if (!Service.IsValid())
	{
		FailLater(Context.OnComplete, FString::Printf(TEXT("Profile command %s: no online service to send it"), *CommandName));
		return;
	}
	// Chosen by the context's route, not by the kind of process. It decides which checks apply and
	// which identity sends the request.
	const bool bAsServer = Context.RouteAuth == EKovoRouteAuth::DedicatedServer;
	if (bAsServer && !Subsystem->IsDedicated())
	{
		FailLater(Context.OnComplete, FString::Printf(TEXT("Profile command %s may only be sent by a dedicated server"), *CommandName));
		return;
	}
	const FUniqueNetIdRepl& PlayerId = ProfileGroup->GetPlayerId();
	const FString AccountId = ProfileGroup->GetProfileAccountId();
	// A server command needs only the account it acts on. Other commands also need a valid player
	// id, because the final ProcessRequest call dereferences it.
	if (AccountId.IsEmpty() || (!bAsServer && !PlayerId.IsValid()))
	{
		FailLater(Context.OnComplete, FString::Printf(TEXT("Profile command %s: profile %s has no account"), *CommandName, *ProfileId));
		return;
	}
	// Starts from the built-in template, and GetString overwrites it only when the key is
	// configured. A key configured as empty therefore ends in the refusal below.
	FString UrlTemplate = DefaultCommandUrl(Context.CommandUrlKey) != nullptr ? FString(DefaultCommandUrl(Context.CommandUrlKey)) : FString();
	GConfig->GetString(KOVO_PROFILE_SYS_SECTION, *Context.CommandUrlKey, UrlTemplate, GEngineIni);
	if (UrlTemplate.IsEmpty())
	{
		FailLater(Context.OnComplete, FString::Printf(TEXT("Profile command %s: no URL configured for %s"), *CommandName, *Context.CommandUrlKey));
		return;
	}
	// Each value is encoded before it is inserted, so it cannot bring in a new placeholder or
	// break the query. Account "a b", profile "main" and command "QueryProfile" on the client
	// route give /api/game/profile/a%20b/client/QueryProfile?profileId=main after the base URL.
	const FString Url = Service->GetBaseUrl() +
		UrlTemplate.Replace(TEXT("`accountId"), *FGenericPlatformHttp::UrlEncode(AccountId))
			.Replace(TEXT("`profileId"), *FGenericPlatformHttp::UrlEncode(ProfileId))
			.Replace(TEXT("`command"), *FGenericPlatformHttp::UrlEncode(CommandName));

	TSharedRef<FOnlineHttpRequest> Request = Service->CreateOnlineHttpRequest();
	Request->SetURL(Url);
	Request->SetVerb(TEXT("POST"));
	Request->SetHeader(TEXT("Content-Type"), TEXT("application/json"));
	Request->SetContentAsString(Body);
	// Called after the URL, verb, headers and body are set, so an override sees them and may
	// replace them.
	PrepareHttpRequest(Request);

	const FName RequestName(*(FString(TEXT("KovoProfile.")) + CommandName));
	// Weak references let the profile and the service be destroyed while the request is in flight;
	// the completion checks both.
	TWeakObjectPtr<UKovoProfile> WeakProfile(this);
	TWeakPtr<FGameServiceKovo, ESPMode::ThreadSafe> WeakService(Service);
	// Sent as the player: the answer is the profile's only while the player stays logged in.
	const bool bAsPlayer = !bAsServer && !Subsystem->IsServer();
	TWeakPtr<FOnlineIdentityKovo, ESPMode::ThreadSafe> WeakIdentity(bAsPlayer ? Subsystem->GetKovoIdentityService() : nullptr);
	const FUniqueNetIdPtr Player = bAsPlayer ? PlayerId.GetUniqueNetId() : nullptr;
	const FOnKovoQueryComplete OnComplete = Context.OnComplete;
	// Asked for before the request is queued, so that the answer's records can be ready when the
	// completion takes them.
	FProfileAnswerRead::ReadOffGameThread(*Request);
	Request->OnProcessRequestComplete().BindLambda([WeakProfile, WeakService, WeakIdentity, Player, OnComplete, RequestName, CommandName](
													   FHttpRequestPtr Req, FHttpResponsePtr Response, bool bSucceeded) {
		FKovoQueryResult Result(false);
		TSharedPtr<FGameServiceKovo, ESPMode::ThreadSafe> PinnedService = WeakService.Pin();
		if (!PinnedService.IsValid())
		{
			Result.SetFromErrorMessage(FText::FromString(TEXT("The online service went away")));
			OnComplete.ExecuteIfBound(Result);
			return;
		}
		TSharedPtr<FJsonValue> Content;
		// Fills in both the result and the parsed content; the checks below can still turn a
		// success into a failure.
		PinnedService->ProcessConnectionStatus(Req, Response, bSucceeded, Result, Content);
		UKovoProfile* Profile = WeakProfile.Get();
		// If the profile is gone, nothing is applied and the delegate still receives the service's
		// result.
		if (Result.bSucceeded && Response.IsValid() && Profile != nullptr)
		{
			// A blank answer changes nothing; a body that holds a value is never blank.
			// An answer that cannot be applied is a failure: the profile did not change.
			if (Content.IsValid() || !Response->GetContentAsString().TrimStartAndEnd().IsEmpty())
			{
				// Player is null for commands not sent as a player, so this is then false. For a
				// player, an identity service that no longer exists counts as logged out.
				const auto LoggedOut = [&WeakIdentity, &Player] {
					const TSharedPtr<FOnlineIdentityKovo, ESPMode::ThreadSafe> Identity = WeakIdentity.Pin();
					return Player.IsValid() && (!Identity.IsValid() || Identity->GetLoginStatus(*Player) != ELoginStatus::LoggedIn);
				};
				if (!FBaseServiceKovo::GetContentObject(Content).IsValid())
				{
					LOG_LINE(LogKovoProfileSys, Warning, TEXT("Profile command %s: the answer is not a JSON object"), *CommandName);
					Result.SetFromErrorMessage(FText::FromString(FString::Printf(TEXT("Profile command %s: the answer is not a JSON object"), *CommandName)));
				}
				else if (LoggedOut())
				{
					const FString Dropped = FString::Printf(TEXT("Profile command %s: answer dropped, %s is no longer logged in"), *CommandName, *Player->ToString());
					LOG_LINE(LogKovoProfileSys, Warning, TEXT("%s"), *Dropped);
					Result.SetFromErrorMessage(FText::FromString(Dropped));
				}
				else
				{
					// Read into records on the worker that read a big answer, or here for a small one.
					FKovoProfileRecords Records = FProfileAnswerRead::Take(Response, Content);
					if (!Profile->ApplyProfileRecords(Records))
					{
						Result.SetFromErrorMessage(FText::FromString(FString::Printf(
							TEXT("Profile command %s: the answer is for another profile than %s"), *CommandName, *Profile->GetProfileId())));
					}
					// A big profile costs milliseconds to free: what the answer replaced goes with
					// its read, which the response lets go on a worker.
					if (FProfileAnswerRead* Read = FKovoAnswerRead::Of<FProfileAnswerRead>(Response))
					{
						Read->Records = MoveTemp(Records);
					}
				}
			}
		}
		LOG_LINE(LogKovoProfileSys, Verbose, TEXT("%s request complete. code=%d"), *RequestName.ToString(), Result.HttpResult);
		OnComplete.ExecuteIfBound(Result);
	});

	FString Error;
	// A server command is authorised by the subsystem's client id, any other by the player's id.
	// When queuing is refused, Error carries the reason.
	const bool bQueued = bAsServer ? Subsystem->ProcessRequestAsClient(*Service, Subsystem->GetClientId(), Request, Error)
								   : Subsystem->ProcessRequest(*Service, *PlayerId.GetUniqueNetId(), Request, Error);
	if (!bQueued)
	{
		// The refused request is cancelled and would complete without an answer: the caller
		// hears the subsystem's reason instead, once.
		Request->OnProcessRequestComplete().Unbind();
		FailLater(Context.OnComplete, FString::Printf(TEXT("Profile command %s failed. %s"), *CommandName, *Error));
	}
}

// Groups

void UKovoProfileGroup::RegisterReflection(UClass& Class)
{
	KovoReflection::AddProperty(Class, TEXT("PlayerDisplayName"), &UKovoProfileGroup::PlayerDisplayName);
}

void UKovoProfileGroup::Setup(UKovoProfileManager* InManager, const FUniqueNetIdRepl& InPlayerId, const FUniqueNetIdRepl& InAccountId, bool bInServerGroup)
{
	Manager = InManager;
	PlayerId = InPlayerId;
	AccountId = InAccountId;
	bServerGroup = bInServerGroup;
}

// A current profile of another class is replaced in the lookup but stays in Profiles, so pointers
// to it remain valid. Adding "p" as class A and then as class B leaves two profiles, and
// FindProfile("p") gives the second.
UKovoProfile* UKovoProfileGroup::AddProfile(const FString& ProfileId, UClass* ProfileClass, bool bMakeCurrent)
{
	if (bMakeCurrent)
	{
		UKovoProfile** Existing = CurrentProfiles.Find(ProfileId);
		// The class must be identical; a subclass or parent class does not count as a match.
		if (Existing != nullptr && (*Existing)->GetClass() == ProfileClass)
		{
			return *Existing;
		}
	}
	UKovoProfile* Profile = NewObject<UKovoProfile>(ProfileId, ProfileClass);
	if (Profile == nullptr)
	{
		LOG_LINE(LogKovoProfileSys, Warning, TEXT("Profile %s: %s cannot make profiles"), *ProfileId,
			ProfileClass != nullptr ? *ProfileClass->GetName() : TEXT("no class"));
		return nullptr;
	}
	Profiles.Add(TUniquePtr<UKovoProfile>(Profile));
	if (bMakeCurrent)
	{
		CurrentProfiles.Add(ProfileId, Profile);
	}
	// Comes last, so an Initialize override can already find the profile through its group when it
	// was made current.
	Profile->Initialize(this, ProfileId);
	return Profile;
}

UKovoProfile* UKovoProfileGroup::FindProfile(const FString& ProfileId) const
{
	UKovoProfile* const* Found = CurrentProfiles.Find(ProfileId);
	return Found != nullptr ? *Found : nullptr;
}

// The shared account wins over the group's account, and the player's own id is the last resort.
// The string is empty when none is valid, which makes SendCommand refuse the command.
FString UKovoProfileGroup::GetProfileAccountId() const
{
	if (SharedAccountId.IsValid())
	{
		return SharedAccountId.ToString();
	}
	if (AccountId.IsValid())
	{
		return AccountId.ToString();
	}
	return PlayerId.IsValid() ? PlayerId.ToString() : FString();
}

// The manager

void UKovoProfileManager::RegisterReflection(UClass& /*Class*/) {}

UKovoProfileManager::~UKovoProfileManager() = default;

// Without bReplaceExisting a player can have several groups, and FindProfileGroup gives the oldest
// of them. Replacing destroys the old groups with their profiles, so pointers into them must be
// dropped first.
UKovoProfileGroup* UKovoProfileManager::CreateProfileGroup(const FUniqueNetIdRepl& PlayerId, const FUniqueNetIdRepl& AccountId, bool bServerGroup, bool bReplaceExisting)
{
	if (bReplaceExisting && PlayerId.IsValid())
	{
		DestroyProfileGroup(PlayerId);
	}
	UKovoProfileGroup* Group = new UKovoProfileGroup();
	Group->Rename(PlayerId.ToString());
	Group->Setup(this, PlayerId, AccountId, bServerGroup);
	Groups.Add(TUniquePtr<UKovoProfileGroup>(Group));
	return Group;
}

void UKovoProfileManager::DestroyProfileGroup(const FUniqueNetIdRepl& PlayerId)
{
	// Walks backwards because RemoveAt shifts later entries down; going forwards would skip the
	// one after each removal. All groups with a matching id go, not just the first.
	for (int32 Index = Groups.Num() - 1; Index >= 0; --Index)
	{
		if (Groups[Index]->GetPlayerId().ToString() == PlayerId.ToString())
		{
			Groups.RemoveAt(Index);
		}
	}
}

UKovoProfileGroup* UKovoProfileManager::FindProfileGroup(const FUniqueNetIdRepl& PlayerId) const
{
	for (const TUniquePtr<UKovoProfileGroup>& Group : Groups)
	{
		if (Group->GetPlayerId().ToString() == PlayerId.ToString())
		{
			return Group.get();
		}
	}
	return nullptr;
}

// Once a subsystem has been set, the global lookup is no longer used: if the set one has expired
// the result is null. The raw pointer does not keep the subsystem alive, so fetch it anew for each
// use.
FOnlineSubsystemKovo* UKovoProfileManager::GetKovoSubsystem() const
{
	if (bSubsystemSet)
	{
		return Subsystem.Pin().Get();
	}
	return dynamic_cast<FOnlineSubsystemKovo*>(IOnlineSubsystem::Get(FName(TEXT("KOVO"))));
}

// Setting null counts as set too. It cuts the manager off from the global subsystem, and commands
// then fail for lack of an online service.
void UKovoProfileManager::SetKovoSubsystem(const TSharedPtr<FOnlineSubsystemKovo, ESPMode::ThreadSafe>& InSubsystem)
{
	Subsystem = InSubsystem;
	bSubsystemSet = true;
}

IMPLEMENT_KOVO_CLASS(UKovoItemDefinitionBase)
IMPLEMENT_KOVO_CLASS(UKovoProfile)
IMPLEMENT_KOVO_CLASS(UKovoProfileGroup)
IMPLEMENT_KOVO_CLASS(UKovoProfileManager)
