class EmptyClient(object):
    """OSC client placeholder"""


class Client(EmptyClient):
    pass
