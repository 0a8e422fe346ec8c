#pragma once
/* The embedded multicast DNS responder (libmdnsd), behind a C interface: the library's headers are
 * C only (they use C++ keywords as names), so only MdnsResponder.c includes them. */

#include <netinet/in.h>
#include <sys/time.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct MdnsResponder MdnsResponder;

/* NULL when the responder could not be made. */
MdnsResponder* mdns_responder_new(void);
/* Publishes INSTANCE (for example "Name._http._tcp.local.") of TYPE ("_http._tcp.local.") at
 * HOST ("Name.local.") and PORT, HOST having ADDRESS; also lists TYPE for service enumeration. */
void mdns_responder_add_service(MdnsResponder* responder, const char* instance, const char* type, const char* host,
                                unsigned short port, struct in_addr address);
/* Reads what arrived on the socket when INCOMING, sends what is due, and sets WAIT to the time
 * until the next step is due. 0 on success, 1 on a read error, 2 on a send error. */
int mdns_responder_step(MdnsResponder* responder, int socket, int incoming, struct timeval* wait);
/* Sends every record again with no time to live, so that browsers forget the service now. */
void mdns_responder_say_goodbye(MdnsResponder* responder, int socket);
void mdns_responder_free(MdnsResponder* responder);

#ifdef __cplusplus
}
#endif
