import sys

from quintara_cli.main import main

sys.exit(main())
