/*
 * Plays the server's side of an XMPP login with fixed replies, on top of the socket peer's waits.
 * PlayLogin opens a stream, offers PLAIN, accepts the credentials unchecked, then opens a second
 * stream and binds a resource. The order matters, as each step first consumes what the client sent
 * for it.
 */
#include "ScriptedXmppServer.h"

#include <regex>


FScriptedXmppPeer::FScriptedXmppPeer(int InSocket, const std::atomic<bool>& InStopping, std::chrono::milliseconds InTimeout, std::string InDomain)
	: FScriptedSocketPeer(InSocket, InStopping, InTimeout)
	, Domain(std::move(InDomain))
{
}

std::string FScriptedXmppPeer::StreamHeader(const std::string& InDomain)
{
	return "<?xml version='1.0'?><stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams' id='scripted' from='"
		+ InDomain + "' version='1.0' xml:lang='en'>";
}

bool FScriptedXmppPeer::OpenStream(const std::string& Features)
{
	// The second wait runs to the end of the opening tag, so its attributes are consumed before
	// the reply goes out.
	return WaitFor("<stream:stream") && WaitFor(">") && Send(StreamHeader(Domain) + "<stream:features>" + Features + "</stream:features>");
}

bool FScriptedXmppPeer::OfferPlain()
{
	return OpenStream("<mechanisms xmlns='urn:ietf:params:xml:ns:xmpp-sasl'><mechanism>PLAIN</mechanism></mechanisms>");
}

bool FScriptedXmppPeer::ReadAuth()
{
	return WaitFor("<auth") && WaitFor("</auth>");
}

bool FScriptedXmppPeer::AcceptAuth()
{
	return Send("<success xmlns='urn:ietf:params:xml:ns:xmpp-sasl'/>");
}

bool FScriptedXmppPeer::Bind()
{
	if (!OpenStream("<bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'/>") || !WaitFor("<iq") || !WaitFor("</iq>"))
	{
		return false;
	}
	std::smatch Id;
	// This is the text from just after "<iq" through "</iq>", so the id attribute is inside it.
	const std::string Request = GetLastChunk();
	if (!std::regex_search(Request, Id, std::regex("id=[\"']([^\"']*)[\"']")))
	{
		return false;
	}
	std::smatch Resource;
	// A request for "phone" is bound as user@Domain/phone; without a resource element the name is
	// "scripted".
	const std::string Bound = std::regex_search(Request, Resource, std::regex("<resource>([^<]*)</resource>")) ? Resource[1].str() : "scripted";
	return Send("<iq type='result' id='" + Id[1].str() + "'><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'><jid>user@" + Domain + "/" + Bound
		+ "</jid></bind></iq>");
}

bool FScriptedXmppPeer::PlayLogin()
{
	return OfferPlain() && ReadAuth() && AcceptAuth() && Bind();
}

FScriptedXmppServer::FScriptedXmppServer(FScript InScript, std::string InDomain, std::chrono::milliseconds InTimeout)
	: Domain(std::move(InDomain))
	, Server(
		  [Script = std::move(InScript), Domain = Domain](int Socket, const std::atomic<bool>& Stopping, std::chrono::milliseconds Timeout)
		  {
			  FScriptedXmppPeer Peer(Socket, Stopping, Timeout, Domain);
			  Script(Peer);
		  },
		  InTimeout)
{
}
