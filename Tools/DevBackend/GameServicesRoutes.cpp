/*
 * Registers HTTP routes on a local server that play several game services: status, a waiting room,
 * a catalog with prices, payment and orders, voice tokens, broker logins with pushed
 * notifications, and player profiles. Most handlers first ask for a live token, then check the
 * input, then take a lock, change in-memory state and write JSON. Orders and payment share one
 * commerce state, so a checkout lowers the wallet that the wallet route reports. The notification
 * route connects to a broker, whose login questions the routes under /stomp-auth answer, so both
 * sides must hold the same passcode and build the same routing key. Commerce, waiting-room and
 * profile state lives only in memory, each kind behind its own mutex.
 */
#include "GameServicesRoutes.h"

#include "BackendState.h"
#include "RouteHelpers.h"

#include <httplib.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace DevBackend
{
namespace
{
// The services of this file may be addressed with or without their service-name prefix.
std::string Route(const char* Path)
{
	// The prefix group is non-capturing, so the first capture in Path stays Req.matches[1] with or
	// without a prefix. For example, "/catalog/api/shared/bulk/offers" and
	// "/api/shared/bulk/offers" reach the same handler. Making it a capturing group would shift
	// every index the handlers read.
	return std::string("(?:/(?:qo|launcher|waitingroom|catalog|priceengine|orderprocessor|payment))?") + Path;
}

const char* const StatusService = "com.dravikgames.servicestatus";
const char* const CatalogService = "com.dravikgames.catalog";
const char* const PriceService = "com.dravikgames.priceengine";
const char* const OrderService = "com.dravikgames.orderprocessor";
const char* const PaymentService = "com.dravikgames.payment";
const char* const RoomService = "com.dravikgames.waitingroom";

// The catalog: one namespace of fixed offers, priced in cents.
struct FOffer
{
	std::string Id;
	std::string Title;
	std::string Description;
	// In cents, before any discount: 499 is 4.99 in Currency.
	int Price = 0;
	// What the price engine takes off while the demo's sale lasts.
	int Discount = 0;
};
const char* const CatalogNamespace = "vostrel";
const char* const Currency = "USD";
const std::vector<FOffer>& Offers()
{
	// Built once and never changed, so the address of an offer stays valid until the program ends.
	// FOrder::Lines depends on that, as it keeps pointers to these offers.
	static const std::vector<FOffer> List = {
		{"offer-boost-pack", "Boost pack", "Three match boosts", 499, 100},
		{"offer-duo-outfits", "Duo outfits", "Matching outfits for two", 999, 0},
	};
	return List;
}
// Gives a pointer into the fixed list, or null for an unknown id. The callers treat null
// differently: the catalog and the price engine leave the offer out, while an order is refused
// with a 404.
const FOffer* FindOffer(const std::string& Id)
{
	for (const FOffer& Offer : Offers())
	{
		if (Offer.Id == Id)
		{
			return &Offer;
		}
	}
	return nullptr;
}

void WriteOffer(Writer& W, const FOffer& Offer)
{
	W.StartObject();
	Key(W, "id", Offer.Id);
	Key(W, "namespace", CatalogNamespace);
	Key(W, "title", Offer.Title);
	Key(W, "description", Offer.Description);
	Key(W, "currencyCode", Currency);
	// Both prices are the undiscounted one. The discount shows up only in the price engine's
	// answer and in orders.
	W.Key("price");
	W.Int(Offer.Price);
	W.Key("basePrice");
	W.Int(Offer.Price);
	W.Key("vatIncluded");
	W.Bool(true);
	Key(W, "lastModifiedDate", "2026-12-01T00:00:00.000Z");
	Key(W, "effectiveDate", "2026-12-01T00:00:00.000Z");
	Key(W, "status", "ACTIVE");
	W.Key("items");
	W.StartArray();
	W.StartObject();
	// Cuts the six characters of "offer-", so "offer-boost-pack" holds "item-boost-pack". An offer
	// id must therefore start with that prefix; substr throws on an id shorter than six
	// characters.
	Key(W, "id", "item-" + Offer.Id.substr(6));
	Key(W, "namespace", CatalogNamespace);
	W.EndObject();
	W.EndArray();
	W.EndObject();
}

// One account's commerce state: its billing account (the details are secrets), its wallet and
// its orders.
struct FOrder
{
	std::string Id;
	// PREVIEW for an order that is not kept; otherwise CREATED, then PAID, then COMPLETED.
	// OrderAction makes the steps after CREATED and refuses to skip one.
	std::string Status;
	// The sum of the lines in cents, with the discounts already taken off.
	int Total = 0;
	// Each line is an offer and its quantity. The pointers refer to the fixed list in Offers(), so
	// an order does not own them and copying an order is cheap.
	std::vector<std::pair<const FOffer*, int>> Lines;
	std::string Created;
	std::string Modified;
};
struct FAccountCommerce
{
	std::string BillingAccountId;
	std::string BillingAccountName;
	// In cents, so a new account starts with 25.00. Checkout is the one step that lowers it, and
	// nothing here fills it up again.
	int WalletBalance = 2500;
	std::vector<FOrder> Orders;
};

// Of() takes no lock itself. A caller must hold Mutex before calling it and for as long as it uses
// the returned reference, because other requests may change the same account.
class FCommerceState
{
public:
	explicit FCommerceState(FBackendState& InState)
		: State(InState)
	{
	}

	// The account's state, made on first use (its billing details are reported as secrets then).
	FAccountCommerce& Of(const std::string& AccountId)
	{
		auto It = Accounts.find(AccountId);
		if (It == Accounts.end())
		{
			FAccountCommerce Commerce;
			Commerce.BillingAccountId = FBackendState::NewId();
			Commerce.BillingAccountName = "card-" + FBackendState::NewId(6);
			// The hook may be unset, and calling an empty one would throw. It runs while the
			// caller of Of() holds Mutex, so it must not ask for the commerce state again.
			if (State.OnSecret)
			{
				State.OnSecret("billing-account-id", Commerce.BillingAccountId);
				State.OnSecret("billing-account-name", Commerce.BillingAccountName);
			}
			// A map keeps its elements in place when others are added, so a reference handed out
			// by Of() is not broken by a new account.
			It = Accounts.emplace(AccountId, std::move(Commerce)).first;
		}
		return It->second;
	}

	std::mutex Mutex;

private:
	// Kept by reference, so the backend state must outlive this object and the route handlers that
	// share it.
	FBackendState& State;
	std::map<std::string, FAccountCommerce> Accounts;
};

void WriteOrder(Writer& W, const FOrder& Order, const FAccountCommerce& Account, bool bWithId)
{
	W.StartObject();
	// A preview has no id, as it is never stored, so the field is left out rather than written
	// empty.
	if (bWithId)
	{
		Key(W, "orderId", Order.Id);
	}
	Key(W, "orderType", "PURCHASE");
	Key(W, "orderStatus", Order.Status);
	Key(W, "currency", Currency);
	W.Key("totalPrice");
	W.Int(Order.Total);
	W.Key("totalTax");
	W.Int(0);
	W.Key("vatIncluded");
	W.Bool(true);
	Key(W, "creationDate", Order.Created);
	Key(W, "lastModifiedDate", Order.Modified);
	W.Key("lineOffers");
	W.StartArray();
	for (const auto& [Offer, Quantity] : Order.Lines)
	{
		// The same sum as in ReadOrderLines, and the two must stay alike or the lines will not add
		// up to the order's total. Three boost packs give 499 - 100 = 399 each and 1197 for the
		// line.
		const int Unit = Offer->Price - Offer->Discount;
		W.StartObject();
		Key(W, "offerId", Offer->Id);
		Key(W, "namespace", CatalogNamespace);
		W.Key("quantity");
		W.Int(Quantity);
		W.Key("unitPrice");
		W.Int(Offer->Price);
		W.Key("discountedPrice");
		W.Int(Unit);
		W.Key("totalPrice");
		W.Int(Unit * Quantity);
		W.Key("taxPrice");
		W.Int(0);
		W.EndObject();
	}
	W.EndArray();
	W.Key("paymentItems");
	W.StartArray();
	// An order that costs nothing lists no payment. Otherwise there is one item for the full
	// total, with the "billingAccountId" and "amount" fields that checkout reads back from its
	// request body.
	if (Order.Total > 0)
	{
		W.StartObject();
		Key(W, "billingAccountId", Account.BillingAccountId);
		Key(W, "billingAccountName", Account.BillingAccountName);
		Key(W, "billingAccountAliasType", "WALLET");
		W.Key("amount");
		W.Int(Order.Total);
		W.EndObject();
	}
	W.EndArray();
	W.EndObject();
}

// The answer names the billing account but leaves out its id. A caller finds the id in the
// paymentItems of an order or a preview with a total above zero.
void WriteBillingAccount(Writer& W, const FAccountCommerce& Account)
{
	W.StartObject();
	Key(W, "billingAccountName", Account.BillingAccountName);
	Key(W, "country", "US");
	Key(W, "countrySource", "BILLING");
	Key(W, "currency", Currency);
	W.EndObject();
}

// The waiting room's queue: a ticket is let in, once, on its next poll with the cookie it was
// given (ticket -> cookie).
struct FWaitingRoom
{
	std::mutex Mutex;
	// The value is the whole "name=value" pair, as the client is expected to send it back in its
	// Cookie header.
	std::map<std::string, std::string> Tickets;
};
const char* const RoomCookieName = "kovo-room";

// Game profiles: one profile ("profile0") per account, its stats changed by profile commands.
struct FProfiles
{
	struct FProfile
	{
		// Starts at 1 and goes up by one for each command that really changes a stat, so a caller
		// can tell from it whether its copy of the profile is stale.
		int64_t Revision = 1;
		int XP = 0;
		std::string Avatar = "Qo.Avatar.0";
		std::string CountryFlag = "Sorvane";
		int GoldStars = 0;
		int BlueStars = 0;
	};
	std::mutex Mutex;
	std::map<std::string, FProfile> ByAccount;
};
const char* const ProfileService = "com.dravikgames.qo.profiles";
const char* const GameService = "com.dravikgames.qo";
const char* const ProfileId = "profile0";

void WriteProfile(Writer& W, const FProfiles::FProfile& Profile)
{
	W.StartObject();
	Key(W, "profileId", ProfileId);
	W.Key("rvn");
	W.Int64(Profile.Revision);
	W.Key("stats");
	W.StartObject();
	W.Key("XP");
	W.Int(Profile.XP);
	Key(W, "Avatar", Profile.Avatar);
	Key(W, "CountryFlag", Profile.CountryFlag);
	W.Key("GoldStars");
	W.Int(Profile.GoldStars);
	W.Key("BlueStars");
	W.Int(Profile.BlueStars);
	W.EndObject();
	W.EndObject();
}

// An integer field of a command body, within a sane range.
bool GetInt(const rapidjson::Value& Object, const char* Name, int Min, int Max, int& Out)
{
	auto It = Object.FindMember(Name);
	// The order of the tests matters: the member must exist before its value is read, and must be
	// an int before GetInt. Both bounds are allowed values. IsInt turns down strings, fractions
	// and numbers beyond 32 bits. Out is written only on success, so a caller's default survives a
	// refusal.
	if (It == Object.MemberEnd() || !It->value.IsInt() || It->value.GetInt() < Min || It->value.GetInt() > Max)
	{
		return false;
	}
	Out = It->value.GetInt();
	return true;
}
// One STOMP exchange with the broker over plain TCP on loopback: connect with the backend's own
// login, send one message with a receipt, disconnect. False with OutError when any frame fails.
class FStompPush
{
public:
	FStompPush(std::string InLogin, std::string InPasscode)
		: Login(std::move(InLogin))
		, Passcode(std::move(InPasscode))
	{
	}

	// Opens a new connection for each message and keeps nothing between calls, so several requests
	// can push at the same time. Each step runs only if the one before it worked, so OutError
	// tells of the first failure, and every path that got a socket still reaches the close. The
	// timeouts below apply to each socket call, not to the exchange as a whole.
	bool Send(int Port, const std::string& VirtualHost, const std::string& Destination, const std::string& Body, std::string& OutError) const
	{
		const int Socket = ::socket(AF_INET, SOCK_STREAM, 0);
		if (Socket < 0)
		{
			OutError = "no socket";
			return false;
		}
		// The broker answers within moments; a stuck one must not hold the request forever.
		timeval Timeout{5, 0};
		::setsockopt(Socket, SOL_SOCKET, SO_RCVTIMEO, &Timeout, sizeof(Timeout));
		::setsockopt(Socket, SOL_SOCKET, SO_SNDTIMEO, &Timeout, sizeof(Timeout));
		// Port and address go into the structure in network byte order, hence htons and htonl.
		sockaddr_in Address{};
		Address.sin_family = AF_INET;
		Address.sin_port = htons(static_cast<uint16_t>(Port));
		Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
		bool bOk = ::connect(Socket, reinterpret_cast<sockaddr*>(&Address), sizeof(Address)) == 0;
		if (!bOk)
		{
			OutError = std::string("the broker is not reachable: ") + std::strerror(errno);
		}
		// Shared by both exchanges, since one read may bring bytes that belong to the next frame.
		std::string Buffer;
		// A STOMP frame is a command line, header lines, an empty line and a body. The double line
		// end closes the headers and is needed even without a body; WriteFrame adds the closing
		// NUL.
		bOk = bOk && Exchange(Socket, "CONNECT\naccept-version:1.2\nhost:" + VirtualHost + "\nlogin:" + Login + "\npasscode:" + Passcode + "\n\n",
						 "CONNECTED", Buffer, OutError);
		// The receipt header makes the broker confirm the message, so success means that the
		// broker has taken it and not merely that the bytes were written. The content length
		// counts the bytes of Body without the closing NUL.
		bOk = bOk && Exchange(Socket, "SEND\ndestination:" + Destination + "\ncontent-type:application/json\ncontent-length:" + std::to_string(Body.size()) +
								  "\nreceipt:push\n\n" + Body,
						 "RECEIPT", Buffer, OutError);
		// The message is already confirmed at this point, so a failure to write the farewell does
		// not change the result.
		if (bOk)
		{
			WriteFrame(Socket, "DISCONNECT\n\n");
		}
		::close(Socket);
		return bOk;
	}

private:
	static bool WriteFrame(int Socket, const std::string& Frame)
	{
		// The NUL ends a STOMP frame. It is built by count because a string made from the literal
		// "\0" would be empty.
		const std::string Data = Frame + std::string(1, '\0');
		size_t Sent = 0;
		while (Sent < Data.size())
		{
			// A send may take only part of the data, so the loop goes on from the first unsent
			// byte. MSG_NOSIGNAL makes a closed connection come back as an error instead of a
			// SIGPIPE, which would end the process by default.
			const ssize_t Count = ::send(Socket, Data.data() + Sent, Data.size() - Sent, MSG_NOSIGNAL);
			if (Count <= 0)
			{
				return false;
			}
			Sent += static_cast<size_t>(Count);
		}
		return true;
	}

	// Sends Frame and reads the next frame, which must be of the Expected command.
	static bool Exchange(int Socket, const std::string& Frame, const std::string& Expected, std::string& Buffer, std::string& OutError)
	{
		if (!WriteFrame(Socket, Frame))
		{
			OutError = "the broker closed the connection";
			return false;
		}
		size_t End = std::string::npos;
		// Reads until a NUL has arrived. A frame may come in several pieces, or already be in
		// Buffer from the last exchange, in which case nothing is read at all.
		while ((End = Buffer.find('\0')) == std::string::npos)
		{
			char Chunk[4096];
			const ssize_t Count = ::recv(Socket, Chunk, sizeof(Chunk), 0);
			// Zero means that the broker closed the connection, a negative count an error or the
			// timeout. The size limit stops an answer that never ends; as it is tested before the
			// append, Buffer can reach 65536 + 4096 bytes at most.
			if (Count <= 0 || Buffer.size() > 65536)
			{
				OutError = "no " + Expected + " from the broker";
				return false;
			}
			Buffer.append(Chunk, static_cast<size_t>(Count));
		}
		std::string Answer = Buffer.substr(0, End);
		// Takes the NUL out along with the frame, so what is left begins right after it. Leaving
		// it in would make the next exchange find an empty frame.
		Buffer.erase(0, End + 1);
		// Heart-beats (bare line ends) may come before a frame.
		Answer.erase(0, Answer.find_first_not_of("\r\n"));
		// The command is the first line: "CONNECTED\nversion:1.2\n..." gives "CONNECTED". An
		// answer of line ends alone gives an empty command, which counts as a mismatch.
		const std::string Command = Answer.substr(0, Answer.find('\n'));
		if (Command != Expected)
		{
			// The broker's ERROR names the reason in its "message" header; the frame holds no secret of ours.
			const size_t Message = Answer.find("\nmessage:");
			// 9 is the length of "\nmessage:". An answer of "ERROR\nmessage:Bad CONNECT\n..."
			// becomes "the broker answered ERROR: Bad CONNECT"; without that header only the
			// command is named.
			OutError = "the broker answered " + Command +
				(Message == std::string::npos ? std::string() : ": " + Answer.substr(Message + 9, Answer.find('\n', Message + 9) - Message - 9));
			return false;
		}
		return true;
	}

	std::string Login;
	std::string Passcode;
};

// The routing key of a user's notifications on the broker's topic exchange.
std::string NotificationKey(const std::string& AccountId)
{
	// Account "abc" has the key "user.abc". The push sends to it and the topic check below
	// compares with it, so both must get it from here, or users would be denied their own
	// notifications.
	return "user." + AccountId;
}
} // namespace

// True means that the argument was one of these options and that its value has been taken through
// Next. On false Next has not been called, so the caller can offer the argument to another parser.
bool FGameServicesOptions::Parse(const std::string& Arg, const std::function<std::string()>& Next)
{
	if (Arg == "--stomp-port-file")
	{
		StompPortFile = Next();
		return true;
	}
	return false;
}

// The handlers outlive this call. They hold State by reference, so it must live as long as Server
// serves requests, while Options is copied and the shared states are kept alive by the handlers'
// shared pointers. The server may run handlers on several threads at once, which is why each
// shared state has a mutex.
void RegisterGameServicesRoutes(httplib::Server& Server, FBackendState& State, const FGameServicesOptions& Options)
{
	// A live token, or the 401 of the given service.
	auto Bearer = [&State](const httplib::Request& Req, httplib::Response& Res, const char* Service) {
		// The qualified name is needed: plain Bearer would mean the variable being declared here.
		// When no token comes back the answer is already written, so callers simply return.
		return DevBackend::Bearer(State, Req, Res, Service);
	};
	// A live token of the account named in the path.
	auto AccountBearer = [Bearer](const httplib::Request& Req, httplib::Response& Res, const std::string& AccountId, const char* Service,
							 const std::string& Permission) {
		auto Token = Bearer(Req, Res, Service);
		// A token without an account fails here too, since the path patterns ask for at least one
		// character of account id. Both kinds of refusal return an empty optional with Res filled
		// in, so callers need only one test.
		if (Token && Token->AccountId != AccountId)
		{
			SendForbidden(Res, Permission + ":" + AccountId, Service);
			return std::optional<FToken>();
		}
		return Token;
	};

	// Service status: the services the backend knows, each up and playable; unknown ids are left out.
	Server.Get(Route("/api/service/bulk/status"), [Bearer](const httplib::Request& Req, httplib::Response& Res) {
		if (!Bearer(Req, Res, StatusService))
		{
			return;
		}
		static const std::vector<std::pair<std::string, std::string>> Known = {
			{"vostrel", "Vostrel is up. Have a good evening."},
			{"vostrel-store", "The store is open."},
		};
		const size_t Count = Req.get_param_value_count("serviceId");
		if (Count == 0 || Count > 100)
		{
			SendBadRequest(Res, "Between 1 and 100 serviceId parameters are required", StatusService);
			return;
		}
		SendArray(Res, [&](Writer& W) {
			// Goes by the requested ids, so entries come in the order of the request and an id
			// given twice is answered twice. If none is known, the array is empty and the request
			// still succeeds.
			for (size_t Index = 0; Index < Count; ++Index)
			{
				const std::string Id = Req.get_param_value("serviceId", Index);
				for (const auto& [Name, Message] : Known)
				{
					if (Name != Id)
					{
						continue;
					}
					W.StartObject();
					Key(W, "serviceInstanceId", Name);
					Key(W, "status", "UP");
					Key(W, "message", Message);
					Key(W, "maintenanceURI", "");
					W.Key("allowedActions");
					W.StartArray();
					W.String("PLAY");
					W.String("DOWNLOAD");
					W.EndArray();
					W.Key("banned");
					W.Bool(false);
					W.EndObject();
				}
			}
		});
	});

	// The waiting room: plain requests without authorisation; the ticket and its cookie are the
	// caller's place in line, and both are secrets.
	auto Room = std::make_shared<FWaitingRoom>();
	Server.Get(Route("/api/waitingroom"), [Room, &State](const httplib::Request& Req, httplib::Response& Res) {
		const std::string Ticket = Req.get_param_value("ticket");
		// Held for the whole request, so two polls with the same ticket cannot both find it and be
		// let in.
		std::lock_guard<std::mutex> Lock(Room->Mutex);
		// An absent parameter reads as empty, so a request without a ticket is a request to join
		// the line.
		if (Ticket.empty())
		{
			const std::string NewTicket = FBackendState::NewId();
			const std::string Cookie = std::string(RoomCookieName) + "=" + FBackendState::NewId();
			if (State.OnSecret)
			{
				State.OnSecret("waiting-room-ticket", NewTicket);
				// Reports only the part after "=", because the cookie's name is no secret.
				State.OnSecret("waiting-room-cookie", Cookie.substr(Cookie.find('=') + 1));
			}
			Room->Tickets[NewTicket] = Cookie;
			rapidjson::StringBuffer Buffer;
			Writer W(Buffer);
			W.StartObject();
			Key(W, "ticketId", NewTicket);
			W.Key("expectedWait");
			W.Int(1);
			W.Key("retryTime");
			W.Int(1);
			Key(W, "correlationId", Req.get_header_value("X-Dravik-Correlation-ID"));
			W.EndObject();
			Res.set_header("Set-Cookie", Cookie + "; Path=/; HttpOnly");
			SendJson(Res, 200, Buffer);
			return;
		}
		auto It = Room->Tickets.find(Ticket);
		if (It == Room->Tickets.end())
		{
			SendError(Res, FError{404, "errors.com.dravikgames.waitingroom.ticket_not_found", "Sorry, that ticket is not in line", 1004}, RoomService);
			return;
		}
		// The whole header is compared, so the client must send exactly the pair it was given and
		// no other cookie with it. A mismatch leaves the ticket in line, and a later poll with the
		// right cookie still works.
		if (Req.get_header_value("Cookie") != It->second)
		{
			SendForbidden(Res, "waitingroom:ticket", RoomService);
			return;
		}
		// A ticket works once: this poll gets the 204 that lets the caller in, and another with
		// the same ticket gets the 404 above.
		Room->Tickets.erase(It);
		Res.status = 204;
	});

	// Catalog: offers by id (an object keyed by id) and by namespace (paged).
	Server.Get(Route("/api/shared/bulk/offers"), [Bearer](const httplib::Request& Req, httplib::Response& Res) {
		if (!Bearer(Req, Res, CatalogService))
		{
			return;
		}
		const size_t Count = Req.get_param_value_count("id");
		if (Count == 0 || Count > 100)
		{
			SendBadRequest(Res, "Between 1 and 100 id parameters are required", CatalogService);
			return;
		}
		rapidjson::StringBuffer Buffer;
		Writer W(Buffer);
		W.StartObject();
		for (size_t Index = 0; Index < Count; ++Index)
		{
			// Unknown ids are skipped without an error, so a request for unknown ids alone gets an
			// empty object.
			if (const FOffer* Offer = FindOffer(Req.get_param_value("id", Index)))
			{
				W.Key(Offer->Id.c_str());
				WriteOffer(W, *Offer);
			}
		}
		W.EndObject();
		SendJson(Res, 200, Buffer);
	});
	Server.Get(Route("/api/shared/namespace/([0-9a-zA-Z_-]+)/offers"), [Bearer](const httplib::Request& Req, httplib::Response& Res) {
		if (!Bearer(Req, Res, CatalogService))
		{
			return;
		}
		// An unknown namespace is not an error: it gets an empty list with a count and total of 0.
		const bool bKnown = std::string(Req.matches[1]) == CatalogNamespace;
		rapidjson::StringBuffer Buffer;
		Writer W(Buffer);
		W.StartObject();
		W.Key("elements");
		W.StartArray();
		// The two arms give one value type, so the list is copied into a temporary, which the
		// range-for keeps alive until the loop ends.
		for (const FOffer& Offer : bKnown ? Offers() : std::vector<FOffer>())
		{
			WriteOffer(W, Offer);
		}
		W.EndArray();
		// Everything fits one page, so start is 0 and count equals total: 2 and 2 for the known
		// namespace.
		W.Key("paging");
		W.StartObject();
		W.Key("start");
		W.Int(0);
		W.Key("count");
		W.Int(bKnown ? static_cast<int>(Offers().size()) : 0);
		W.Key("total");
		W.Int(bKnown ? static_cast<int>(Offers().size()) : 0);
		W.EndObject();
		W.EndObject();
		SendJson(Res, 200, Buffer);
	});

	// Price engine: today's prices of the caller's offers.
	Server.Post(Route("/api/shared/offers/price"), [Bearer](const httplib::Request& Req, httplib::Response& Res) {
		auto Token = Bearer(Req, Res, PriceService);
		if (!Token)
		{
			return;
		}
		rapidjson::Document Doc;
		Doc.Parse(Req.body.c_str(), Req.body.size());
		// The member must be known to exist before Doc["lineOffers"] is used, because rapidjson
		// asserts on a missing name.
		if (Doc.HasParseError() || !Doc.IsObject() || !Doc.HasMember("lineOffers") || !Doc["lineOffers"].IsArray())
		{
			SendBadRequest(Res, "Expected an object with \"lineOffers\"", PriceService);
			return;
		}
		// The path of this route names no account, so the account id in the body is compared with
		// the token's instead of using AccountBearer.
		if (GetString(Doc, "accountId") != Token->AccountId)
		{
			SendForbidden(Res, "priceengine:shared:offer:price:" + GetString(Doc, "accountId"), PriceService);
			return;
		}
		rapidjson::StringBuffer Buffer;
		Writer W(Buffer);
		W.StartObject();
		W.Key("lineOffers");
		W.StartArray();
		for (const rapidjson::Value& Line : Doc["lineOffers"].GetArray())
		{
			const FOffer* Offer = FindOffer(GetString(Line, "offerId"));
			if (!Offer)
			{
				continue;
			}
			W.StartObject();
			Key(W, "offerId", Offer->Id);
			W.Key("quantity");
			// Prices are for a single unit, whatever quantity the request gives; the order routes
			// do the multiplying.
			W.Int(1);
			W.Key("price");
			W.StartObject();
			Key(W, "currencyCode", Currency);
			W.Key("unitPrice");
			// For the boost pack this gives a unit price of 399, an original price of 499 and a
			// discount of 100. The duo outfits give 999, 999 and 0, with no applied rules.
			W.Int(Offer->Price - Offer->Discount);
			W.Key("originalUnitPrice");
			W.Int(Offer->Price);
			W.Key("discount");
			W.Int(Offer->Discount);
			W.EndObject();
			W.Key("appliedRules");
			W.StartArray();
			if (Offer->Discount > 0)
			{
				W.StartObject();
				Key(W, "startDate", "2026-12-01T00:00:00.000Z");
				// Counted from the moment of the request, so the sale has a week left each time it
				// is asked for.
				Key(W, "endDate", ToIso8601(Clock::now() + std::chrono::hours(24 * 7)));
				W.Key("discountSetting");
				W.StartObject();
				Key(W, "discountType", "DiscountAmount");
				W.EndObject();
				W.EndObject();
			}
			W.EndArray();
			W.EndObject();
		}
		W.EndArray();
		W.EndObject();
		SendJson(Res, 200, Buffer);
	});

	// One state for the payment and the order routes together. With a state each, an order could
	// not be paid from the wallet that the wallet route shows.
	auto Commerce = std::make_shared<FCommerceState>(State);

	// Payment: the account's billing accounts, its default one, and its wallet.
	Server.Get(Route("/api/public/payment/accounts/([0-9a-zA-Z_-]+)/billingaccounts(/default)?"),
		[AccountBearer, Commerce](const httplib::Request& Req, httplib::Response& Res) {
			const std::string AccountId = Req.matches[1];
			if (!AccountBearer(Req, Res, AccountId, PaymentService, "payment:accounts:billingaccounts"))
			{
				return;
			}
			// The optional group is empty when the path stops at "billingaccounts". The default
			// account is answered as a bare object, the list as an array holding that same single
			// account.
			const bool bDefault = Req.matches[2].length() > 0;
			std::lock_guard<std::mutex> Lock(Commerce->Mutex);
			const FAccountCommerce& Account = Commerce->Of(AccountId);
			rapidjson::StringBuffer Buffer;
			Writer W(Buffer);
			if (!bDefault)
			{
				W.StartArray();
			}
			WriteBillingAccount(W, Account);
			if (!bDefault)
			{
				W.EndArray();
			}
			SendJson(Res, 200, Buffer);
		});
	Server.Get(Route("/api/public/accounts/([0-9a-zA-Z_-]+)/wallet"), [AccountBearer, Commerce](const httplib::Request& Req, httplib::Response& Res) {
		const std::string AccountId = Req.matches[1];
		if (!AccountBearer(Req, Res, AccountId, PaymentService, "payment:accounts:wallet"))
		{
			return;
		}
		const std::string Code = Req.get_param_value("currencyCode");
		// The comparison is exact, so "usd" or a missing parameter also gets the empty 204. It
		// comes before Of(), so such a request does not create an account's state.
		if (Code != Currency)
		{
			// No wallet in that currency.
			Res.status = 204;
			return;
		}
		std::lock_guard<std::mutex> Lock(Commerce->Mutex);
		rapidjson::StringBuffer Buffer;
		Writer W(Buffer);
		W.StartObject();
		Key(W, "currency", Currency);
		W.Key("totalBalance");
		W.Int(Commerce->Of(AccountId).WalletBalance);
		W.EndObject();
		SendJson(Res, 200, Buffer);
	});

	// Orders: preview and create from line offers, list and read, check out from the wallet,
	// fulfil once paid.
	auto ReadOrderLines = [](const httplib::Request& Req, httplib::Response& Res, FOrder& Out) {
		// Fills Out with the lines, the total and the dates. On false the error is already in Res
		// and Out may be half filled, so the caller must drop it.
		rapidjson::Document Doc;
		Doc.Parse(Req.body.c_str(), Req.body.size());
		if (Doc.HasParseError() || !Doc.IsObject() || !Doc.HasMember("lineOffers") || !Doc["lineOffers"].IsArray() || Doc["lineOffers"].Empty())
		{
			SendBadRequest(Res, "Expected an object with a non-empty \"lineOffers\"", OrderService);
			return false;
		}
		for (const rapidjson::Value& Line : Doc["lineOffers"].GetArray())
		{
			const std::string Id = GetString(Line, "offerId");
			const FOffer* Offer = FindOffer(Id);
			// An offer that exists but is asked for under another namespace gets the same 404 as
			// an unknown one.
			if (!Offer || GetString(Line, "namespace") != CatalogNamespace)
			{
				SendError(Res, FError{404, "errors.com.dravikgames.orderprocessor.offer_not_found", "Sorry, there is no offer " + Id + " in that namespace", 28004},
					OrderService);
				return false;
			}
			auto Quantity = Line.FindMember("quantity");
			// A missing quantity, or one that is not an int, becomes 0 and so fails the range
			// check below.
			const int Count = Quantity != Line.MemberEnd() && Quantity->value.IsInt() ? Quantity->value.GetInt() : 0;
			if (Count < 1 || Count > 99)
			{
				SendBadRequest(Res, "The quantity of " + Id + " must be between 1 and 99", OrderService);
				return false;
			}
			Out.Lines.emplace_back(Offer, Count);
			// Three boost packs and one set of duo outfits come to (499 - 100) * 3 + 999 = 2196
			// cents. Checkout compares the payment with this sum.
			Out.Total += (Offer->Price - Offer->Discount) * Count;
		}
		Out.Created = Out.Modified = ToIso8601(Clock::now());
		return true;
	};
	const char* const OrderPermission = "orderprocessor:accounts:orders";
	Server.Post(Route("/api/shared/accounts/([0-9a-zA-Z_-]+)/orders(/preview)?"),
		[AccountBearer, Commerce, ReadOrderLines, OrderPermission](const httplib::Request& Req, httplib::Response& Res) {
			const std::string AccountId = Req.matches[1];
			if (!AccountBearer(Req, Res, AccountId, OrderService, OrderPermission))
			{
				return;
			}
			// A preview goes through the same checks and sums as a real order. It differs only in
			// its status, in having no id and in not being stored.
			const bool bPreview = Req.matches[2].length() > 0;
			FOrder Order;
			if (!ReadOrderLines(Req, Res, Order))
			{
				return;
			}
			Order.Status = bPreview ? "PREVIEW" : "CREATED";
			// Taken only after the body has been read and checked, so a bad request neither holds
			// up other requests nor creates commerce state.
			std::lock_guard<std::mutex> Lock(Commerce->Mutex);
			FAccountCommerce& Account = Commerce->Of(AccountId);
			if (!bPreview)
			{
				Order.Id = FBackendState::NewId();
				// The list gets a copy, and the answer is written from the local one. Sending the
				// same body twice makes two orders with different ids.
				Account.Orders.push_back(Order);
			}
			rapidjson::StringBuffer Buffer;
			Writer W(Buffer);
			WriteOrder(W, Order, Account, !bPreview);
			SendJson(Res, 200, Buffer);
		});
	Server.Get(Route("/api/shared/accounts/([0-9a-zA-Z_-]+)/orders"), [AccountBearer, Commerce, OrderPermission](const httplib::Request& Req, httplib::Response& Res) {
		const std::string AccountId = Req.matches[1];
		if (!AccountBearer(Req, Res, AccountId, OrderService, OrderPermission))
		{
			return;
		}
		std::lock_guard<std::mutex> Lock(Commerce->Mutex);
		// An account seen here for the first time gets its state now and so has an empty list, not
		// an error. Orders come oldest first, as they are appended when created.
		const FAccountCommerce& Account = Commerce->Of(AccountId);
		rapidjson::StringBuffer Buffer;
		Writer W(Buffer);
		W.StartObject();
		W.Key("elements");
		W.StartArray();
		for (const FOrder& Order : Account.Orders)
		{
			WriteOrder(W, Order, Account, true);
		}
		W.EndArray();
		W.Key("paging");
		W.StartObject();
		W.Key("start");
		W.Int(0);
		W.Key("count");
		W.Int(static_cast<int>(Account.Orders.size()));
		W.Key("total");
		W.Int(static_cast<int>(Account.Orders.size()));
		W.EndObject();
		W.EndObject();
		SendJson(Res, 200, Buffer);
	});
	// One order by id, or an action on it; the order must be the account's own.
	auto OrderAction = [AccountBearer, Commerce, OrderPermission](const httplib::Request& Req, httplib::Response& Res, const std::string& Action) {
		// An empty Action only looks the order up; any other value is one of the three that the
		// POST route's pattern lets through.
		const std::string AccountId = Req.matches[1];
		const std::string OrderId = Req.matches[2];
		if (!AccountBearer(Req, Res, AccountId, OrderService, OrderPermission))
		{
			return;
		}
		// Held until the answer is written, so the status test and the payment are one step.
		// Otherwise two checkouts at once could both see CREATED and charge the wallet twice.
		std::lock_guard<std::mutex> Lock(Commerce->Mutex);
		FAccountCommerce& Account = Commerce->Of(AccountId);
		FOrder* Order = nullptr;
		for (FOrder& Candidate : Account.Orders)
		{
			// Order points into the account's vector, so it holds only while the lock is kept and
			// nothing is appended. Only this account's orders are searched, so another account's
			// order id is answered as not found.
			Order = Candidate.Id == OrderId ? &Candidate : Order;
		}
		if (!Order)
		{
			SendError(Res, FError{404, "errors.com.dravikgames.orderprocessor.order_not_found", "Sorry, there is no order " + OrderId, 28001}, OrderService);
			return;
		}
		// Puts the present status into the message, so it has to be called before Order->Status is
		// changed.
		auto Conflict = [&Res, Order](const std::string& Expected) {
			SendError(Res, FError{409, "errors.com.dravikgames.orderprocessor.order_status_conflict",
							   "The order is " + Order->Status + ", not " + Expected, 28009},
				OrderService);
		};
		if (Action == "checkout")
		{
			// Checkout is the only action that reads a body; freePurchase and fulfill ignore what
			// is sent.
			rapidjson::Document Doc;
			if (!ReadObjectBody(Req, Res, Doc, OrderService))
			{
				return;
			}
			// Repeating a checkout that went through ends here with "The order is PAID, not
			// CREATED", so the wallet is charged once.
			if (Order->Status != "CREATED")
			{
				Conflict("CREATED");
				return;
			}
			// The payment must name the account's own billing account, for the order's total.
			int Paid = 0;
			auto Items = Doc.FindMember("paymentItems");
			// Without a list of payments Paid stays 0, which can match only an order that costs
			// nothing.
			if (Items != Doc.MemberEnd() && Items->value.IsArray())
			{
				for (const rapidjson::Value& Item : Items->value.GetArray())
				{
					// One item with another billing account refuses the whole checkout. Nothing
					// has been taken from the wallet yet, so there is nothing to undo.
					if (GetString(Item, "billingAccountId") != Account.BillingAccountId)
					{
						SendError(Res, FError{400, "errors.com.dravikgames.payment.billing_account_not_found", "Sorry, that billing account is not yours", 28301},
							PaymentService);
						return;
					}
					auto Amount = Item.FindMember("amount");
					Paid += Amount != Item.MemberEnd() && Amount->value.IsNumber() ? static_cast<int>(Amount->value.GetDouble()) : 0;
				}
			}
			// The sum must match exactly, so paying too much is refused as well. The amount may be
			// split over items: 400 and 797 pay an order of 1197.
			if (Paid != Order->Total)
			{
				SendBadRequest(Res, "The payment does not cover the order's total", OrderService);
				return;
			}
			// Tested before the subtraction, so the balance cannot fall below zero. From 2500, two
			// orders of 1197 leave 1303 and then 106; a third is refused with a 402 and stays
			// CREATED.
			if (Account.WalletBalance < Order->Total)
			{
				SendError(Res, FError{402, "errors.com.dravikgames.payment.insufficient_funds", "Sorry, the wallet does not hold enough", 28302}, PaymentService);
				return;
			}
			Account.WalletBalance -= Order->Total;
			Order->Status = "PAID";
		}
		else if (Action == "freePurchase")
		{
			// Needs an order whose offers all have a discount equal to their price. The cheapest
			// unit in the list costs 399 after its discount.
			if (Order->Total != 0)
			{
				SendBadRequest(Res, "The order is not free", OrderService);
				return;
			}
			if (Order->Status != "CREATED")
			{
				Conflict("CREATED");
				return;
			}
			Order->Status = "PAID";
		}
		else if (Action == "fulfill")
		{
			// Only a paid order can be fulfilled, and only once: a second call finds COMPLETED and
			// gets the 409.
			if (Order->Status != "PAID")
			{
				Conflict("PAID");
				return;
			}
			Order->Status = "COMPLETED";
		}
		Order->Modified = ToIso8601(Clock::now());
		rapidjson::StringBuffer Buffer;
		Writer W(Buffer);
		WriteOrder(W, *Order, Account, true);
		SendJson(Res, 200, Buffer);
	};
	// Shares OrderAction with the POST route below, so both apply the same ownership check and the
	// same lookup.
	Server.Get(Route("/api/shared/accounts/([0-9a-zA-Z_-]+)/orders/([0-9a-zA-Z_-]+)"),
		[OrderAction](const httplib::Request& Req, httplib::Response& Res) { OrderAction(Req, Res, std::string()); });
	Server.Post(Route("/api/shared/accounts/([0-9a-zA-Z_-]+)/orders/([0-9a-zA-Z_-]+)/(checkout|freePurchase|fulfill)"),
		[OrderAction](const httplib::Request& Req, httplib::Response& Res) { OrderAction(Req, Res, Req.matches[3]); });

	// Voice tokens: what the voice service takes for a login (no channel) or a channel join.
	// Each is made up afresh and is a secret.
	Server.Post(Route("/api/game/voice/([0-9a-zA-Z_-]+)/token"), [AccountBearer, &State](const httplib::Request& Req, httplib::Response& Res) {
		const std::string AccountId = Req.matches[1];
		if (!AccountBearer(Req, Res, AccountId, GameService, "qo:voice"))
		{
			return;
		}
		rapidjson::Document Doc;
		if (!ReadObjectBody(Req, Res, Doc, GameService))
		{
			return;
		}
		const std::string Channel = GetString(Doc, "channel");
		// An empty channel passes both tests, which is how a plain login is told from a channel
		// join.
		if (Channel.size() > 64 || Channel.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_") != std::string::npos)
		{
			SendBadRequest(Res, "A channel name is up to 64 letters, digits, '-' and '_'", GameService);
			return;
		}
		const std::string VoiceToken = FBackendState::NewId(24);
		if (State.OnSecret)
		{
			State.OnSecret("voice-token", VoiceToken);
		}
		rapidjson::StringBuffer Buffer;
		Writer W(Buffer);
		W.StartObject();
		Key(W, "token", VoiceToken);
		Key(W, "channel", Channel);
		// The end of the ten minutes is only told to the caller; this handler keeps neither the
		// token nor its expiry.
		Key(W, "expiresAt", ToIso8601(Clock::now() + std::chrono::minutes(10)));
		W.EndObject();
		SendJson(Res, 200, Buffer);
	});

	// The broker asks these whether a login, a virtual host and a resource are allowed
	// (answering "allow" or "deny"). Users log in with their account id and a live access token
	// of that account, and may read their own notifications only; the backend logs in with its
	// own login to push them.
	const std::string PushLogin = "devbackend-push";
	// Made anew on each registration. The same value goes into the user check below and into Push,
	// and that match is what lets the backend log in to the broker.
	const std::string PushPasscode = FBackendState::NewId();
	if (State.OnSecret)
	{
		State.OnSecret("stomp-passcode", PushPasscode);
	}
	auto Verdict = [](httplib::Response& Res, bool bAllow) {
		// A denial is a 200 too, because the verdict is in the body and not in the status code.
		Res.status = 200;
		Res.set_content(bAllow ? "allow" : "deny", "text/plain");
	};
	// These later questions are checked by user name alone, as the password is looked at only in
	// the user check. The push login is not an account, so it has to be named separately.
	auto KnownUser = [&State, PushLogin](const std::string& User) { return User == PushLogin || State.FindAccount(User).has_value(); };
	Server.Get("/stomp-auth/user", [&State, Verdict, PushLogin, PushPasscode](const httplib::Request& Req, httplib::Response& Res) {
		const std::string User = Req.get_param_value("username");
		const std::string Password = Req.get_param_value("password");
		if (User == PushLogin)
		{
			Verdict(Res, Password == PushPasscode);
			return;
		}
		// The password is the user's access token, given the "bearer " prefix so that CheckBearer
		// gets it in the form of an Authorization header. An empty password is denied without
		// asking.
		const auto Token = Password.empty() ? std::nullopt : State.CheckBearer("bearer " + Password);
		// A token that belongs to no account, or to an account other than the one logging in, is
		// denied. So account A cannot log in with the token of account B.
		Verdict(Res, Token && !Token->AccountId.empty() && Token->AccountId == User);
	});
	Server.Get("/stomp-auth/vhost", [Verdict, KnownUser](const httplib::Request& Req, httplib::Response& Res) {
		const std::string Host = Req.get_param_value("vhost");
		Verdict(Res, KnownUser(Req.get_param_value("username")) && (Host == "/" || Host == "127.0.0.1"));
	});
	Server.Get("/stomp-auth/resource", [Verdict, KnownUser, PushLogin](const httplib::Request& Req, httplib::Response& Res) {
		const std::string User = Req.get_param_value("username");
		const std::string Kind = Req.get_param_value("resource");
		const std::string Permission = Req.get_param_value("permission");
		// Users have their own subscription queues, and read the topic exchange; only the backend writes to it.
		const bool bQueue = Kind == "queue";
		const bool bTopic = Kind == "exchange" && Req.get_param_value("name") == "amq.topic";
		// Any known user may read the exchange as a whole at this step. Which messages it may bind
		// to is decided by routing key in the topic check below.
		Verdict(Res, KnownUser(User) && (bQueue || (bTopic && (Permission == "read" || User == PushLogin))));
	});
	Server.Get("/stomp-auth/topic", [Verdict, KnownUser, PushLogin](const httplib::Request& Req, httplib::Response& Res) {
		const std::string User = Req.get_param_value("username");
		const std::string Key = Req.get_param_value("routing_key");
		const std::string Permission = Req.get_param_value("permission");
		// User "abc" may read "user.abc" and nothing else; a pattern such as "user.*" fails
		// because the keys must be equal. The push login may write to any key but read none.
		Verdict(Res, User == PushLogin ? Permission == "write" : KnownUser(User) && Permission == "read" && Key == NotificationKey(User));
	});

	// A notification for the caller, pushed through the broker to the user's topic: what the game
	// service does when something happens to a player (here, on the player's own request).
	const FStompPush Push(PushLogin, PushPasscode);
	Server.Post(Route("/api/game/notify/([0-9a-zA-Z_-]+)"), [AccountBearer, Options, Push](const httplib::Request& Req, httplib::Response& Res) {
		const std::string AccountId = Req.matches[1];
		if (!AccountBearer(Req, Res, AccountId, GameService, "qo:notifications"))
		{
			return;
		}
		rapidjson::Document Doc;
		Doc.Parse(Req.body.c_str(), Req.body.size());
		// A body that does not parse or is not an object becomes an empty message, so the single
		// test below covers these cases as well.
		const std::string Message = Doc.HasParseError() || !Doc.IsObject() ? std::string() : GetString(Doc, "message");
		if (Message.empty() || Message.size() > 256)
		{
			SendBadRequest(Res, "Expected an object with a \"message\" of up to 256 characters", GameService);
			return;
		}
		// The file is read again on every request, so the broker may start after the backend or
		// come back on another port. No option, no file or no number in it leaves 0, which is
		// answered with a 503.
		int StompPort = 0;
		if (!Options.StompPortFile.empty())
		{
			std::ifstream In(Options.StompPortFile);
			In >> StompPort;
		}
		if (StompPort <= 0 || StompPort > 65535)
		{
			SendError(Res, FError{503, "errors.com.dravikgames.common.service_unavailable", "No notification broker is running", 1040}, GameService);
			return;
		}
		rapidjson::StringBuffer Buffer;
		Writer W(Buffer);
		W.StartObject();
		Key(W, "type", "com.dravikgames.qo.notification");
		Key(W, "accountId", AccountId);
		Key(W, "message", Message);
		Key(W, "sentAt", ToIso8601(Clock::now()));
		W.EndObject();
		std::string Error;
		// Waits for the broker's receipt, so the 204 below means that the broker has the message.
		// It does not say whether a game was subscribed to it.
		if (!Push.Send(StompPort, "127.0.0.1", "/topic/" + NotificationKey(AccountId), std::string(Buffer.GetString(), Buffer.GetSize()), Error))
		{
			SendError(Res, FError{503, "errors.com.dravikgames.common.service_unavailable", "The notification was not delivered to the broker: " + Error, 1040},
				GameService);
			return;
		}
		Res.status = 204;
	});

	// Profile commands: a player's own commands on its own profile, the dedicated server's with
	// its client token. Every answer is the whole profile.
	auto Profiles = std::make_shared<FProfiles>();
	// The checks run in a fixed order: token, owner, profile id, body, command, parameters. The
	// stored stats change only after all of them have passed.
	Server.Post(Route("/api/game/profile/([0-9a-zA-Z_-]+)/(client|dedicated_server)/([A-Za-z]+)"),
		[Bearer, Profiles](const httplib::Request& Req, httplib::Response& Res) {
			const std::string AccountId = Req.matches[1];
			const bool bServer = std::string(Req.matches[2]) == "dedicated_server";
			const std::string Command = Req.matches[3];
			auto Token = Bearer(Req, Res, ProfileService);
			if (!Token)
			{
				return;
			}
			// A player may only touch its own profile, and only a client token speaks for a server.
			if (bServer ? !Token->AccountId.empty() : Token->AccountId != AccountId)
			{
				SendForbidden(Res, "qo:profile:" + AccountId + ":commands", ProfileService);
				return;
			}
			if (Req.get_param_value("profileId") != ProfileId)
			{
				SendError(Res, FError{404, "errors.com.dravikgames.modules.profiles.profile_not_found",
								   "Sorry, we couldn't find a profile " + Req.get_param_value("profileId") + " for " + AccountId, 18007},
					ProfileService);
				return;
			}
			rapidjson::Document Doc;
			if (!ReadObjectBody(Req, Res, Doc, ProfileService))
			{
				return;
			}
			std::lock_guard<std::mutex> Lock(Profiles->Mutex);
			// An account seen for the first time gets a profile with the default stats here, at
			// revision 1.
			FProfiles::FProfile& Profile = Profiles->ByAccount[AccountId];
			// Commands work on a copy, so a refused one changes nothing. A SetStars with good gold
			// stars and bad blue ones alters only the copy, which is then dropped.
			FProfiles::FProfile Changed = Profile;
			bool bKnown = true;
			bool bValid = true;
			// Both only read, so they leave the copy as it is and are accepted on either route.
			if (Command == "QueryProfile" || Command == "CheckForStuff")
			{
			}
			else if (Command == "SetAvatarAndFlag" && !bServer)
			{
				Changed.Avatar = GetString(Doc, "newAvatar");
				Changed.CountryFlag = GetString(Doc, "newFlag");
				// Searching backwards from position 0 is a test for the beginning: "Qo.Avatar.7"
				// passes and "Avatar.7" does not.
				bValid = Changed.Avatar.rfind("Qo.Avatar.", 0) == 0 && !Changed.CountryFlag.empty() && Changed.CountryFlag.size() <= 64;
			}
			else if (Command == "SetStars" && !bServer)
			{
				// Both numbers must be present and valid; one alone is refused.
				bValid = GetInt(Doc, "newGoldStars", 0, 1000000, Changed.GoldStars) && GetInt(Doc, "newBlueStars", 0, 1000000, Changed.BlueStars);
			}
			else if (Command == "GrantXP" && bServer)
			{
				int Amount = 0;
				bValid = GetInt(Doc, "xpAmount", 1, 1000000, Amount);
				// Amount is still 0 when GetInt failed, so the addition does nothing before the
				// command is refused.
				Changed.XP += Amount;
			}
			else
			{
				// A real command on the wrong route ends here too, for example GrantXP sent by a
				// player.
				bKnown = false;
			}
			if (!bKnown)
			{
				SendError(Res, FError{400, "errors.com.dravikgames.modules.profiles.operation_forbidden",
								   "Operation " + Command + " is not valid on " + (bServer ? "a dedicated server's" : "a client's") + " route", 12813},
					ProfileService);
				return;
			}
			if (!bValid)
			{
				SendBadRequest(Res, "Invalid parameters for " + Command, ProfileService);
				return;
			}
			// Compares each stat so that a command that changes nothing keeps the revision:
			// granting 500 XP to a new profile gives revision 2, and setting its stars to 0 and 0
			// after that leaves it at 2. A new stat must be added to this test, or a change to it
			// alone would be lost.
			if (Changed.Avatar != Profile.Avatar || Changed.CountryFlag != Profile.CountryFlag || Changed.GoldStars != Profile.GoldStars ||
				Changed.BlueStars != Profile.BlueStars || Changed.XP != Profile.XP)
			{
				++Changed.Revision;
				Profile = Changed;
			}
			rapidjson::StringBuffer Buffer;
			Writer W(Buffer);
			// Profile is the stored one, updated just above if anything changed, so reading and
			// changing commands are answered alike.
			WriteProfile(W, Profile);
			SendJson(Res, 200, Buffer);
		});
}
} // namespace DevBackend
